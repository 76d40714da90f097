// Test fixtures of a Synchronet system, built field by field from the layouts Synchronet
// documents for its doors (user.tab records of 68 fields, or 64 as v3.20b wrote them;
// name.dat, node.dab, main.ini, and the 144-byte PCBOARD.SYS it writes in the node
// directory).  Plain byte strings: unit tests put them in the fake files, end-to-end tests in
// a temporary directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/synchronet_files.h"

namespace board::sbbs_fixture {

struct User {
  std::string alias;
  std::string real_name;
  std::string location;  // "City, State"
  int level = 50;
  std::uint32_t misc = 0x2;        // ANSI
  int fields = sbbs::kFieldCount;  // 68, or 64 (v3.20b)
  int logons = 1;
};

inline std::string flags26(std::string_view letters) {
  std::string f(26, ' ');
  for (char c : letters)
    if (c >= 'A' && c <= 'Z') f[static_cast<std::size_t>(c - 'A')] = c;
  return f;
}

// The fields of user n in their order (0..67, cut to u.fields).
inline std::vector<std::string> user_fields(std::uint32_t number, const User& u) {
  std::vector<std::string> f = {std::to_string(number),
                                u.alias,
                                u.real_name,
                                u.alias.substr(0, 8),
                                "",  // 0-4
                                "127.0.0.1",
                                "localhost",
                                "",
                                "1 Main Street",
                                u.location,  // 5-9
                                "12345",
                                "555-555-1212",
                                "19800101",
                                "M",
                                "",  // 10-14
                                "Telnet",
                                sbbs::misc_text(u.misc),
                                "0",
                                "0",
                                "24",  // 15-19
                                "80",
                                "",
                                "default",
                                "zip",
                                " ",  // 20-24
                                "local.general",
                                "main.uploads",
                                "porchlt",  // 25-27
                                "20261225T200000Z",
                                "20261224T000000Z",
                                "20261225T200000Z",
                                "20261201T120000Z",  // 28-31
                                std::to_string(u.logons),
                                "1",
                                "42",
                                "5",
                                "5",  // 32-36
                                "3",
                                "1",
                                "0",
                                "0",
                                "0",  // 37-41
                                "1024",
                                "1",
                                "2048",
                                "2",
                                "0",  // 42-46
                                "SECRET",
                                "20261201T120000Z",
                                std::to_string(u.level),  // 47-49
                                flags26("A"),
                                flags26(""),
                                flags26(""),
                                flags26(""),
                                flags26(""),
                                flags26("P"),  // 50-55
                                "0",
                                "0",
                                "0",
                                "0",
                                "",
                                "0",
                                "0",
                                "",  // 56-63
                                "",
                                "0",
                                "0",
                                "20261225T000000Z"};  // 64-67
  f.resize(static_cast<std::size_t>(u.fields));
  return f;
}

// One 1000-byte record: every field followed by a TAB, TABs to byte 999, a line feed.
inline std::string user_line(std::uint32_t number, const User& u) {
  std::string line;
  for (const std::string& field : user_fields(number, u)) line += field + '\t';
  line.resize(sbbs::kDataSize, '\t');
  line += '\n';
  return line;
}

inline std::string user_tab(const std::vector<User>& users) {
  std::string tab;
  for (std::size_t i = 0; i < users.size(); ++i)
    tab += user_line(static_cast<std::uint32_t>(i + 1), users[i]);
  return tab;
}

// The name index: each alias padded with ETX to 25 bytes, CR LF; a deleted user's is blank.
inline std::string name_dat(const std::vector<User>& users) {
  std::string dat;
  for (const User& u : users) {
    if (u.misc & sbbs::kMiscDeleted) {
      dat += sbbs::blank_name_record();
      continue;
    }
    std::string name = u.alias.substr(0, 25);
    name.resize(25, '\x03');
    dat += name + "\r\n";
  }
  return dat;
}

// node.dab with `nodes` records: status 3 (in use), the user on each, misc 0x1234 (flags the
// door must keep) so a change of one bit shows.
inline std::string node_dab(int nodes, std::uint16_t user = 1) {
  std::string dab;
  for (int k = 0; k < nodes; ++k) {
    std::string r(sbbs::kNodeRecordSize, '\0');
    r[0] = 3;
    r[5] = static_cast<char>(user & 0xFF);
    r[6] = static_cast<char>(user >> 8);
    r[7] = 0x34;
    r[8] = 0x12;
    dab += r;
  }
  return dab;
}

inline std::string main_ini(int new_user_level, std::string_view extra = "") {
  std::string ini =
      "; Synchronet main configuration\n"
      "name = Porch Light BBS\n"
      "operator = Dave Holloway\n"
      "qwk_id = PORCH\n"
      "deldays = 14\n"
      "\n[dir]\n"
      "data = ../data/\n"
      "exec = ../exec/\n"
      "logs = ../data/\n"
      "\n[node_dir]\n"
      "1 = ../node1/\n"
      "2 = ../node2/\n"
      "\n[newuser]\n"
      "level = " +
      std::to_string(new_user_level) +
      "\n"
      "expiration_days = 0\n"
      "\n[expired]\n"
      "level = 10\n";
  ini += extra;
  return ini;
}

// PCBOARD.SYS as Synchronet writes it: 144 bytes, NUL where it assigns nothing, the user
// number at 23, the name at 84, the node as a binary byte at 111.
inline std::string pcboard_sys(std::uint16_t user, std::string_view name, int node,
                               int minutes_left = 55, int logon_minute = 0) {
  std::string s(144, '\0');
  auto put = [&](int at, std::string_view text, int width) {
    std::string t(text.substr(0, static_cast<std::size_t>(width)));
    t.resize(static_cast<std::size_t>(width), ' ');
    s.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(width), t);
  };
  auto put16 = [&](int at, int v) {
    s[static_cast<std::size_t>(at)] = static_cast<char>(v & 0xFF);
    s[static_cast<std::size_t>(at + 1)] = static_cast<char>((v >> 8) & 0xFF);
  };
  put(0, "-1", 2);
  put(2, " 0", 2);
  put(4, " 0", 2);
  put(6, " 0", 2);
  s[8] = ' ';
  put(9, "-1", 2);
  s[11] = 'Y';
  s[12] = 'A';
  put(13, "38400", 5);
  put(18, "Telne", 5);
  put16(23, user);
  put(25, name.substr(0, name.find(' ')), 15);
  put(40, "SECRET", 12);
  put16(52, logon_minute);
  put16(54, -5);  // minus the minutes used today
  put(56, "00:00", 5);
  put16(61, 60);
  put16(63, 100);
  put(80, "    ", 4);
  put(84, name, 25);
  put16(109, minutes_left);
  s[111] = static_cast<char>(node);
  put(112, "00:00", 5);
  put(117, " 0", 2);
  put(119, " 0", 2);
  s[125] = '1';
  s[126] = ' ';
  s[128] = 1;
  s[133] = 'Y';
  s[134] = 'N';
  return s;
}

}  // namespace board::sbbs_fixture
