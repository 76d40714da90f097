// A whole session at the door's menu driven by a caller's random bytes: they pass the line
// codec (telnet and the character set, in reads the input cuts) and reach the door as his
// keys, for a voter at the menu (list, stats, rules, votes and comments on a board of new
// users, two of them sharing a ballot file, one with no letters in his name) or a new user
// looking at his own verdict.  Beyond the sanitizers it checks what every session leaves:
// ballot files of whole records with the caller's ballot at most once, and a GBLSTATS.DAT
// of one whole record or none.
#include <filesystem>
#include <set>

#include "fuzz_support.h"
#include "platform/caller_terminal.h"
#include "platform/telnet.h"
#include "voting/menu.h"
#include "voting/stats.h"
#include "voting/tally.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string user_record(std::string_view name, std::uint8_t level) {
  board::UserRecord r;
  for (std::uint8_t& b : r.bytes) b = ' ';
  r.put_field(board::user_offset::kName, 25, name);
  r.put_field(board::user_offset::kCity, 24, "SOMEWHERE");
  r.bytes[board::user_offset::kSecurity] = level;
  return std::string(reinterpret_cast<const char*>(r.bytes), board::UserRecord::kSize);
}

std::string ballot(std::string_view voter, bool yea) {
  std::string r(voting::kBallotRecordSize, '\0');
  r[0] = static_cast<char>(voter.size());
  r.replace(1, voter.size(), voter);
  r[voting::kBallotVoteOffset] = yea ? 1 : 0;
  return r;
}

// The board: the caller (record 1), then four new users and an old hand.
// The new user's own ballots reach a denial (two nays) or an acceptance (two yeas).
void write_board(platform::FakeFiles& files, std::string_view caller, std::uint8_t level,
                 bool denial) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(files.dir(), ec))
    std::filesystem::remove_all(entry.path(), ec);
  files.write_file("USERS", user_record(caller, level) + user_record("ANNIE FULLER", 10) +
                                user_record("ANNIE FULLERTON", 10) + user_record("123 456", 10) +
                                user_record("WALT EMERSON", 10) + user_record("OLD HAND", 50));
  files.write_file("ANNIEFUL.DAT", ballot("OLD HAND", true) + ballot("SOMEONE", false));
  files.write_file("ANNIEFUL.CMT", "@X0Fa comment\r\n");
  files.write_file("WALTEMER.DAT", ballot("OLD HAND", true) + ballot("SOMEONE", true));
  files.write_file("NEWGUY.DAT", ballot("A", true) + ballot("B", false) + ballot("C", !denial));
  files.write_file("GBLSTATS.DAT", std::string("\x02\x00\x01\x00", 4));
  files.write_file("PORCHLT.M", "@X0F(V)ote (L)ist (S)tats (H)elp (G)oodbye\r\n");
  files.write_file("ANSWERS.TXT", "*\r\nName: WALT EMERSON 01-02-93\r\nA>Fine\r\n");
  files.write_file("PORCHLT.APP", "Name: *\r\nWhy? *\r\n");
}

// Every ballot file: whole records, each voter at most once.
void check_ballots(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != ".DAT" || name == "GBLSTATS.DAT")
      continue;
    const std::uintmax_t size = std::filesystem::file_size(entry.path(), ec);
    check(size % voting::kBallotRecordSize == 0);
  }
  const std::string& caller = board::session().caller_name.str();
  for (const char* file : {"ANNIEFUL.DAT", "WALTEMER.DAT", "#0000004.DAT"}) {
    const std::string bytes =
        fuzz::fakes().files.has_file(file) ? fuzz::fakes().files.read_file(file) : std::string();
    std::set<std::string> voters;
    for (std::size_t at = 0; at + voting::kBallotRecordSize <= bytes.size();
         at += voting::kBallotRecordSize) {
      const std::string voter = bytes.substr(at + 1, static_cast<std::uint8_t>(bytes[at]));
      if (voter == caller) check(voters.insert(voter).second);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::size_t step = data[1] % 16 + 1;  // bit 4: the new user's ballots deny him
  const std::string_view in(reinterpret_cast<const char*>(data + 2), size - 2);

  // The caller's bytes as the line hands them to the door.
  platform::reset_caller_terminal();
  platform::CallerTerminal& term = platform::caller_terminal();
  term.charset = (mode & 1) ? platform::Charset::kUtf8 : platform::Charset::kCp437;
  platform::LineCodec codec((mode & 2) != 0);
  std::string keys, replies;
  for (std::size_t at = 0; at < in.size(); at += step)
    codec.decode(in.substr(at, step), keys, replies);

  const bool new_user = (mode & 8) != 0;
  fuzz::fresh_session((mode & 4) != 0, keys);
  board::SessionState& s = board::session();
  s.caller_name = new_user ? "NEW GUY" : "FUZZ CALLER";
  s.caller_security = new_user ? 10 : 50;
  board::board_config().users_path = "USERS";
  board::caller_info().put_u16(board::caller_offset::kRecordNumber, 1);
  board::caller_record().put_field(board::user_offset::kName, 25, s.caller_name.view());
  board::caller_record().bytes[board::user_offset::kSecurity] =
      static_cast<std::uint8_t>(s.caller_security);
  board::caller_record_as_read() = board::caller_record();

  voting::VotingConfig& c = voting::voting_config();
  c.form_format = (mode & 16) ? "PLQ" : "TEXT";
  c.answers_path = "ANSWERS.TXT";
  c.log_path = "PORCHLT.LOG";
  c.questionnaire_path = "PORCHLT.APP";
  c.answer_prefix = "A>";
  c.new_user_level = 10;
  c.voting_level = 20;
  c.yea_needed = 2;
  c.nay_needed = 2;
  c.accepted_level = 30;
  c.denied_level = 0;
  c.donation_level = 15;
  c.votes_decide = (mode & 32) != 0;
  c.ask_donation = (mode & 64) != 0;
  c.remove_answers = (mode & 128) != 0;

  platform::FakeFiles& files = fuzz::fakes().files;
  write_board(files, s.caller_name.view(), static_cast<std::uint8_t>(s.caller_security),
              (data[1] & 16) != 0);
  fuzz::surviving_the_end([&] {
    if (new_user) {
      voting::show_vote_status(s.caller_name.view());
    } else {
      voting::build_roster();
      voting::voting_menu();
    }
  });
  check_ballots(files.dir());
  const std::string stats = files.has_file("GBLSTATS.DAT") ? files.read_file("GBLSTATS.DAT") : "";
  check(stats.empty() || stats.size() == 4);
  voting::reset_ballots();
  voting::reset_roster();
  return 0;
}
