// mkboard: writes a small PCBoard board into a directory for the demo and the end-to-end
// tests: PCBOARD.DAT, a USERS file (the sysop first, then established and new users),
// PCBOARD.SYS for one caller, the door's configuration PORCHLT.CNF, and on request the door's
// own files: ballots, comments, info-form answers in the PLQ layout and GBLSTATS.DAT.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "board/caller_info.h"
#include "board/user_record.h"
#include "voting/ballots.h"
#include "voting/stats.h"

namespace {

// Turns the command line into one set of options, then builds each output file as a string in
// memory and writes it in binary mode. The list of users is made once and feeds both USERS and
// PCBOARD.SYS, so a record number in one points at the right entry of the other. The builders
// touch no disk, while door_files groups the repeated options by output file before it writes. A
// failed write doesn't stop the later ones, but it does make the exit status 1.
constexpr std::string_view kUsage =
    "usage: mkboard DIR [--option=value ...]\n"
    "  --caller=N          USERS record of the caller in PCBOARD.SYS (default 2)\n"
    "  --not-logged-in     PCBOARD.SYS holds no caller (record number \"-1\", no name)\n"
    "  --local-console     the caller sits at PCBoard's console (connect speed Local)\n"
    "  --connect=SPEED     connect speed in PCBOARD.SYS (default 14400; the port is 38400)\n"
    "  --caller-level=L    security level of the caller's USERS record\n"
    "  --graphics=Y|N|7    graphics field of PCBOARD.SYS (default Y)\n"
    "  --sys-size=N        length of PCBOARD.SYS in bytes (default 144; 0: none)\n"
    "  --time-allowed=M    minutes allowed for this call (default 60)\n"
    "  --new-level=L --voting-level=L --yea=N --nay=N --accepted=L --denied=L\n"
    "  --donation=L        levels and thresholds of PORCHLT.CNF (10 20 3 3 20 5 15)\n"
    "  --mark-delete=Y|N --log-off-new=Y|N --votes-decide=Y|N --ask-donation=Y|N\n"
    "  --remove-answers=Y|N  switches of PORCHLT.CNF (N N Y Y, N)\n"
    "  --driver=C          first line of PORCHLT.CNF (default B, the BIOS driver)\n"
    "  --form=F            info-form format (default PLQ)\n"
    "  --node=N            multi-node board, this is node N\n"
    "  --comm=TEXT         line 52 of PCBOARD.DAT (default COM1:)\n"
    "  --version=V         PCBoard version on line 1 (default 14.5)\n"
    "  --path-prefix=P     prefix of the USERS and caller-log paths (default none: the\n"
    "                      door's current directory is the board)\n"
    "  --expire=on|off     enforce registration expiry (default off)\n"
    "Users and the door's files (each option may be given more than once):\n"
    "  --user=NAME/LEVEL[/CITY[/TIMES]]  a USERS record after the eight standard ones\n"
    "                      (records 9, 10, ...; LEVEL \"new\" is the new-user level)\n"
    "  --ballot=USER/VOTER/Y|N  a ballot of VOTER on USER in USER's ballot file, replacing\n"
    "                      VOTER's earlier one; --ballot=USER alone: the file, empty\n"
    "  --comment=USER/TEXT a line of USER's comment file\n"
    "  --answers=USER/A1|A2|...  an entry of the PLQ answers file ANSWERS.PLQ\n"
    "  --stats=GRANTED/DENIED  GBLSTATS.DAT with these counts\n";

// Options are kept twice: the map answers single-valued lookups, where the last one given wins,
// and the vector keeps repeats in command-line order for each(). main must fill both, or one kind
// of lookup misses the option.
struct Options {
  std::string dir;
  std::map<std::string, std::string> values;             // the last value of each option
  std::vector<std::pair<std::string, std::string>> all;  // every option, in order
  std::vector<std::string> each(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : all)
      if (k == name) out.push_back(v);
    return out;
  }
  // Tests presence only, so an option given with an empty value, or even with N, still counts as
  // set.
  bool flag(const std::string& name) const { return values.count(name) != 0; }
  // The fallback applies only when the option is absent; an option given as "--comm=" yields the
  // empty string.
  std::string text(const std::string& name, const std::string& fallback) const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
  // Conversion is by atoi, so a value with no leading digits gives 0 and not the fallback.
  int number(const std::string& name, int fallback) const {
    auto it = values.find(name);
    return it == values.end() ? fallback : std::atoi(it->second.c_str());
  }
};

// The position in the users vector fixes the record number: index 0 is record 1. Entries are
// brace-initialised by position, so the order of these members matters.
struct User {
  std::string name;
  std::string city;
  int level;
  int times_on;
};

// The fields of an option value, split at `sep`.
std::vector<std::string> split(const std::string& text, char sep) {
  // The result has at least one element, even for empty text, which is why callers read f[0]
  // without a check. Empty fields are kept: "A//B" at '/' gives "A", "" and "B".
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(sep, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// Levels follow the thresholds given on the command line, so the standard users stay below, at or
// above the voting level when those options change.
std::vector<User> users_of(const Options& o) {
  int new_level = o.number("new-level", 10);
  int voting_level = o.number("voting-level", 20);
  // A level strictly between the two thresholds when there is room: 10 and 20 give 10 + 10 / 2 =
  // 15. With 10 and 11 there is no such level, and the result is 11.
  int between =
      voting_level - new_level > 1 ? new_level + (voting_level - new_level) / 2 : new_level + 1;
  // Ten above the voting level, so 20 gives 30; from 100 upwards it is the voting level itself.
  int established = voting_level < 100 ? voting_level + 10 : voting_level;
  // These eight come first and in this order because record numbers depend on it; a new standard
  // user put here would shift the --user records from 9 onwards.
  std::vector<User> users = {
      {"DAVE HOLLOWAY", "SPRINGFIELD, IL", 110, 412},
      {"MARY JENKINS", "DAYTON, OH", established, 87},
      {"RAY TORRES", "TUCSON, AZ", voting_level, 45},
      {"ANNIE FULLER", "BANGOR, ME", new_level, 2},
      {"BOB KRAMER", "FRESNO, CA", new_level, 1},
      {"LINDA PARK", "OMAHA, NE", between, 12},
      {"WALT EMERSON", "RENO, NV", new_level, 1},
      {"GINA ROSSI", "DULUTH, MN", established, 150},
  };
  for (const std::string& given : o.each("user")) {
    std::vector<std::string> f = split(given, '/');
    // A missing level means the same as "new". Other text goes through atoi, so "BOB/35" gives 35.
    int level = f.size() > 1 && f[1] != "new" ? std::atoi(f[1].c_str()) : new_level;
    users.push_back(
        {f[0], f.size() > 2 ? f[2] : "", level, f.size() > 3 ? std::atoi(f[3].c_str()) : 0});
  }
  // Applied after the --user records are added, so the caller may be one of them. Record numbers
  // start at 1, hence the index caller - 1, and a number outside the list changes nobody.
  int caller = o.number("caller", 2);
  if (o.flag("caller-level") && caller >= 1 && caller <= static_cast<int>(users.size()))
    users[caller - 1].level = o.number("caller-level", 0);
  return users;
}

struct Now {
  std::string yymmdd;
  std::string hhmm;
  int minute_of_day;
};

// Local time, read once by main so that the dates in USERS and the logon time in PCBOARD.SYS come
// from the same moment.
Now now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[16];
  char time[16];
  // tm_year counts from 1900, so the remainder gives the two-digit year: 124 becomes 24. The
  // remainders also hold each part to two digits, as the fixed-width fields need.
  std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_year % 100, (tm.tm_mon + 1) % 100,
                tm.tm_mday % 100);
  std::snprintf(time, sizeof time, "%02d:%02d", tm.tm_hour % 100, tm.tm_min % 100);
  return {date, time, tm.tm_hour * 60 + tm.tm_min};
}

// Replaces an existing file, but doesn't create directories, so DIR must already exist.
bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test flushes the buffer, so an error that appears only at the final write
  // is still reported.
  out.close();
  if (!out) std::cerr << "mkboard: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

std::string lines_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string pcboard_dat(const Options& o) {
  // Element 0 is unused so that each subscript equals the line number in the file. Lines left
  // unset are written as empty ones, which keeps the later lines at their numbers.
  std::vector<std::string> l(120);  // l[1] .. l[119]
  std::string prefix = o.text("path-prefix", "");
  bool multi = o.flag("node");
  std::string node = o.text("node", "1");
  l[1] = "*** PCBoard Version " + o.text("version", "14.5") + " DAT File ***";
  l[2] = "DAVE HOLLOWAY";
  l[4] = "-1";  // sysop's local display
  l[5] = "-1";  // local logins start with colour
  l[28] = prefix + "MAIN";
  l[29] = prefix + "USERS";
  l[30] = prefix + "CALLER";
  l[31] = prefix + "CNAMES";
  l[47] = "";
  l[52] = o.text("comm", "COM1:");
  l[53] = "38400";
  l[56] = "ATH1M0";
  l[57] = "0";
  l[61] = "0";
  l[71] = "-1";
  l[78] = "0";
  l[81] = o.text("expire", "off") == "on" ? "-1" : "0";
  l[82] = "0";
  l[89] = "5";
  l[90] = multi ? "-1" : "0";
  l[91] = node;
  l[93] = "0";
  l[94] = "The Porch Light BBS";
  l[96] = ".ZIP";
  l[110] = "37";
  l[111] = "0";
  l[112] = "0";
  l[113] = "04:00";
  l[114] = "5";
  l[116] = "0";
  l[119] = "0";
  // Drops the unused element 0, leaving 119 lines.
  return lines_text(std::vector<std::string>(l.begin() + 1, l.end()));
}

std::string users_file(const std::vector<User>& users, const Now& today) {
  using namespace board::user_offset;
  std::string bytes;
  for (const User& u : users) {
    board::UserRecord r;
    // Blanks first, so that bytes no statement below sets hold spaces and not leftovers.
    for (std::uint8_t& b : r.bytes) b = ' ';
    r.put_field(kName, 25, u.name);
    r.put_field(kCity, 24, u.city);
    r.put_field(kDataPhone, 13, "555-0100");
    r.put_field(kHomePhone, 13, "555-0199");
    r.put_field(kLastDate, 6, today.yymmdd);
    r.put_field(kLastTime, 5, "12:00");
    r.bytes[kExpert] = 'N';
    r.put_field(kLastScan, 6, today.yymmdd);
    // One byte holds the level, so only 0 to 255 survive the cast unchanged.
    r.bytes[kSecurity] = static_cast<std::uint8_t>(u.level);
    r.put_u16(kTimesOn, static_cast<std::uint16_t>(u.times_on));
    r.bytes[kPageLength] = 23;
    // Binary fields need their zeros written out: the blank fill would otherwise leave 0x20 0x20
    // here, which reads as 8224.
    r.put_u16(kUploads, 0);
    r.put_u16(kDownloads, 0);
    for (int i = 0; i < 8; ++i) r.bytes[kDayBytes + i] = 0;
    r.put_i16(kMinutesToday, 0);
    r.put_field(kExpireDate, 6, "000000");
    r.bytes[kExpiredLevel] = 5;
    r.bytes[kLastConf] = 0;
    for (int i = 0; i < 8; ++i) r.bytes[kDlBytes + i] = r.bytes[kUlBytes + i] = 0;
    r.bytes[kDeleteFlag] = 'N';
    r.bytes[kConfShown] = 0;
    // The record's own number, counted from 1, worked out from the element's address. This needs
    // the loop variable to be a reference into users; a copy would give a meaningless difference.
    r.bytes[kScratchNum] = static_cast<std::uint8_t>(&u - users.data() + 1);
    r.put_u16(kExtraDlKb, 0);
    r.put_u16(kConf16, 0);
    bytes.append(reinterpret_cast<const char*>(r.bytes), board::UserRecord::kSize);
  }
  return bytes;
}

std::string pcboard_sys(const Options& o, const std::vector<User>& users, const Now& t) {
  using namespace board::caller_offset;
  // Fields the door does not use stay blank.
  board::CallerInfo c;
  for (std::uint8_t& b : c.main) b = ' ';
  int caller = o.number("caller", 2);
  // A caller number outside the list gets a placeholder name, while the number itself is still
  // stored as given.
  std::string name = caller >= 1 && caller <= static_cast<int>(users.size())
                         ? users[caller - 1].name
                         : std::string("NOBODY");
  int allowed = o.number("time-allowed", 60);
  c.put_field(kDisplay, 2, "-1");
  c.put_field(kPrinter, 2, " 0");
  c.put_field(kPageBell, 2, " 0");
  c.put_field(kCallerAlarm, 2, "-1");
  c.main[kSysopExit] = ' ';
  c.main[kGraphics] = static_cast<std::uint8_t>(o.text("graphics", "Y")[0]);
  c.put_field(kPortSpeed, 5, "38400");
  c.put_field(kConnectSpeed, 5, o.flag("local-console") ? "Local" : o.text("connect", "14400"));
  c.put_u16(kRecordNumber, static_cast<std::uint16_t>(caller));
  // The part before the first space; a name without a space is used whole, since find then returns
  // npos.
  c.put_field(kFirstName, 15, name.substr(0, name.find(' ')));
  c.put_i16(kLogonMinute, static_cast<std::int16_t>(t.minute_of_day));
  c.put_i16(kTimeAdjust, 0);
  c.put_field(kLogonTime, 5, t.hhmm);
  c.put_i16(kTimeAllowed, static_cast<std::int16_t>(allowed));
  c.put_i16(kDownloadLimit, 1024);
  c.main[kConference] = 0;
  c.put_i16(kConfAddTime, 0);
  c.put_i16(kCreditMinutes, 0);
  c.put_field(kLanguage, 4, "");
  c.put_field(kFullName, 25, name);
  c.put_i16(kMinutesLeft, static_cast<std::int16_t>(allowed));
  c.put_u16(kConference16, 0);
  // Must follow the normal fields, because it overwrites them. The record number's two bytes then
  // hold the characters "-1" instead of a binary number.
  if (o.flag("not-logged-in")) {
    c.put_field(kRecordNumber, 2, "-1");
    c.put_field(kFullName, 25, "");
    c.put_field(kFirstName, 15, "");
  }
  std::string bytes(reinterpret_cast<const char*>(c.main), board::CallerInfo::kMainSize);
  // The requested length either cuts the record short or pads it with zero bytes. main calls this
  // only for a length above 0, so the conversion to an unsigned type never sees a negative number.
  std::size_t size = static_cast<std::size_t>(o.number("sys-size", 144));
  if (size < bytes.size())
    bytes.resize(size);
  else
    bytes.append(size - bytes.size(), '\0');
  return bytes;
}

std::string porchlt_cnf(const Options& o) {
  auto yn = [&](const std::string& name, const std::string& fallback) {
    return o.text(name, fallback);
  };
  std::vector<std::string> l = {
      o.text("driver", "B"),
      o.text("form", "PLQ"),
      "ANSWERS.PLQ",
      "PORCHLT.LOG",
      std::to_string(o.number("new-level", 10)),
      std::to_string(o.number("voting-level", 20)),
      std::to_string(o.number("yea", 3)),
      std::to_string(o.number("nay", 3)),
      std::to_string(o.number("accepted", 20)),
      std::to_string(o.number("denied", 5)),
      std::to_string(o.number("donation", 15)),
      yn("mark-delete", "N"),
      yn("log-off-new", "N"),
      yn("votes-decide", "Y"),
      yn("ask-donation", "Y"),
      yn("remove-answers", "N"),
      "@X0E",
      "@X0B",
      "@X07: ",
      "@X07: ",
      "@X07  ",
  };
  return lines_text(l);
}

// The door's files in the board directory, which is the door's current directory.
bool door_files(const Options& o) {
  // Keyed by file name and not by user, so users whose names map to the same file share one list
  // of votes. The separate order vector keeps the files in the order they were first mentioned.
  std::map<std::string, std::vector<std::pair<std::string, bool>>> ballots;  // by file
  std::vector<std::string> ballot_order;
  for (const std::string& given : o.each("ballot")) {
    std::vector<std::string> f = split(given, '/');
    std::string file = voting::ballot_file_name(f[0]).str();
    if (!ballots.count(file)) ballot_order.push_back(file);
    // Indexing creates the entry, so a ballot option with fewer than three fields still leaves an
    // empty list, and later a file of length zero. The count test above has to come before this.
    auto& votes = ballots[file];
    if (f.size() < 3) continue;
    bool yea = !f[2].empty() && (f[2][0] == 'Y' || f[2][0] == 'y');
    // A later vote takes the earlier one's place in the list: ANN/BOB/Y, ANN/SUE/N, ANN/BOB/N
    // leaves BOB with N first, then SUE with N.
    bool replaced = false;
    for (auto& [voter, vote] : votes) {
      if (voter == f[1]) {
        vote = yea;
        replaced = true;
      }
    }
    if (!replaced) votes.push_back({f[1], yea});
  }
  bool ok = true;
  for (const std::string& file : ballot_order) {
    std::string bytes;
    for (const auto& [voter, yea] : ballots[file]) {
      // Name length, name, zeros to the vote byte, vote.
      std::uint8_t record[voting::kBallotRecordSize];
      console::PString<255>(voter).store(record);
      record[voting::kBallotVoteOffset] = yea ? 1 : 0;
      bytes.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    // The write stands before && so that it runs even after an earlier failure; with the operands
    // swapped, the first error would skip the remaining files.
    ok = write_file(o.dir + "/" + file, bytes) && ok;
  }

  std::map<std::string, std::string> comments;
  for (const std::string& given : o.each("comment")) {
    // Only the first slash separates, so the text may contain more of them. Without a slash the
    // comment is one empty line.
    std::size_t slash = given.find('/');
    std::string text = slash == std::string::npos ? "" : given.substr(slash + 1);
    comments[voting::comment_file_name(given.substr(0, slash)).str()] += text + "\r\n";
  }
  for (const auto& [file, text] : comments) ok = write_file(o.dir + "/" + file, text) && ok;

  std::string answers;
  for (const std::string& given : o.each("answers")) {
    std::size_t slash = given.find('/');
    // For BOB/a|b the entry is the lines "*", "BOB", "a", "b". Without a slash it has just the
    // first two.
    answers += "*\r\n" + given.substr(0, slash) + "\r\n";
    if (slash != std::string::npos)
      for (const std::string& a : split(given.substr(slash + 1), '|')) answers += a + "\r\n";
  }
  if (!answers.empty()) ok = write_file(o.dir + "/ANSWERS.PLQ", answers) && ok;

  if (o.flag("stats")) {
    std::vector<std::string> f = split(o.text("stats", ""), '/');
    // A count that is missing or not a number becomes 0, and the mask keeps the low 16 bits.
    auto count = [&](std::size_t i) {
      return static_cast<unsigned>(i < f.size() ? std::atoi(f[i].c_str()) : 0) & 0xFFFF;
    };
    // Two 16-bit counts, low byte first: 300/5 is stored as 2C 01 05 00.
    const char record[4] = {static_cast<char>(count(0) & 0xFF), static_cast<char>(count(0) >> 8),
                            static_cast<char>(count(1) & 0xFF), static_cast<char>(count(1) >> 8)};
    // The length is given explicitly because the record can contain zero bytes, where a plain C
    // string would end.
    ok = write_file(o.dir + "/" + voting::kStatsFile, std::string_view(record, 4)) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (a.rfind("--", 0) == 0) {
      std::size_t eq = a.find('=');
      // For "--node=3" the '=' is at 6, so the key is the 4 characters after the dashes. The first
      // '=' ends the key, so a value may contain others; with none, the value is empty and only
      // flag() tells that the option was given.
      std::string key = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      std::string value = eq == std::string::npos ? "" : a.substr(eq + 1);
      o.values[key] = value;
      o.all.emplace_back(key, value);
    } else if (o.dir.empty()) {
      o.dir = a;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (o.dir.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  Now today = now();
  std::vector<User> users = users_of(o);
  bool ok = write_file(o.dir + "/PCBOARD.DAT", pcboard_dat(o));
  ok = write_file(o.dir + "/USERS", users_file(users, today)) && ok;
  // With a size of 0 the file is not written, but one already in the directory stays there.
  if (o.number("sys-size", 144) > 0)
    ok = write_file(o.dir + "/PCBOARD.SYS", pcboard_sys(o, users, today)) && ok;
  ok = write_file(o.dir + "/PORCHLT.CNF", porchlt_cnf(o)) && ok;
  ok = door_files(o) && ok;
  return ok ? 0 : 1;
}
