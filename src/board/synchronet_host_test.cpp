// Tests of the Synchronet host: user.tab records checked and edited as bytes, main.ini keys,
// the host's choice, and the host on fixtures built from Synchronet's documented layouts
// (settings, the new users with deleted, inactive and malformed records, the caller's time,
// a verdict and a deletion written byte for byte, the sysop levels, another process's lock).
#include <string>
#include <vector>

#include "board/board_config.h"
#include "board/board_fixture.h"  // brings in GoogleTest
#include "board/caller_info.h"
#include "board/host.h"
#include "board/session.h"
#include "board/synchronet_files.h"
#include "board/synchronet_fixture.h"
#include "board/time_limits.h"
#include "board/user_record.h"
#include "platform/caller_terminal.h"

namespace board {
namespace {

using sbbs_fixture::User;

// Copies each field into a string of its own, so a list taken from one record can be held against
// another after an edit.
std::vector<std::string> fields_of(const sbbs::UserLine& line) {
  std::vector<std::string> f;
  for (std::size_t i = 0; i < line.spans.size(); ++i)
    f.emplace_back(line.field(static_cast<int>(i)));
  return f;
}

// Parses a record the test expects to be sound. EXPECT is used because GoogleTest's ASSERT macros
// need a void function; on a failure the test is marked failed but goes on with whatever the parse
// left in the line.
sbbs::UserLine parsed(const std::string& bytes, std::uint32_t number) {
  sbbs::UserLine line;
  EXPECT_EQ(sbbs::parse_user_line(bytes, number, line), "");
  return line;
}

TEST(SynchronetRecordTest, SoundAndMalformedRecords) {
  const User annie{"Annie Fuller", "Annie Fuller", "Bangor, ME", 50};
  User old = annie;
  // The same user in a record of 64 fields instead of 68; the parser has to accept both.
  old.fields = 64;
  const std::string good = sbbs_fixture::user_line(3, annie);
  // The byte offsets used below, such as 999 for the line feed, hold only for a record of exactly
  // 1000 bytes.
  ASSERT_EQ(good.size(), 1000u);
  ASSERT_EQ(sbbs_fixture::user_fields(3, annie).size(), 68u);
  // Returns a copy of the good record with one byte changed, so each case has a single defect and
  // the good record stays whole for the next one.
  auto with = [&](std::size_t at, char c) {
    std::string s = good;
    s[at] = c;
    return s;
  };
  // Padded with blanks to 999 bytes and closed with a line feed, this record has the right length,
  // ending and user number, which leaves the field count as the reason to refuse it.
  std::string short_fields = "3\tAnnie\t";
  short_fields.resize(999, ' ');
  short_fields += '\n';
  std::string bad_level = good;
  // Four bytes replace four, and ten replace ten for misc below. The record keeps its 1000 bytes,
  // so the parser gets past the length check and reports the field itself.
  bad_level.replace(bad_level.find("\t50\t"), 4, "\t5x\t");
  std::string bad_misc = good;
  bad_misc.replace(bad_misc.find("\tTelnet\t2\t"), 10, "\tTelnet\tg\t");
  // The number is the place the record is read from, counted from 1, and an empty why means the
  // record is sound. The good record read as number 4 is refused because its own first field says
  // 3.
  struct Case {
    std::string bytes;
    std::uint32_t number;
    std::string why;
  } cases[] = {
      {good, 3, ""},
      {sbbs_fixture::user_line(3, old), 3, ""},
      {good.substr(0, 999), 3, "truncated"},
      {good.substr(0, 400), 3, "truncated"},
      {with(999, '\t'), 3, "no line feed at byte 999"},
      {with(500, '\n'), 3, "control character in the fields"},
      {with(10, '\x1b'), 3, "control character in the fields"},
      {short_fields, 3, "too few fields"},
      {good, 4, "user number field does not match its place"},
      {bad_level, 3, "level field not a number"},
      {bad_misc, 3, "misc field not hexadecimal"},
  };
  for (const Case& k : cases) {
    sbbs::UserLine line;
    EXPECT_EQ(sbbs::parse_user_line(k.bytes, k.number, line), k.why) << k.why;
  }
  const sbbs::UserLine line = parsed(good, 3);
  EXPECT_EQ(line.field(sbbs::field::kAlias), "Annie Fuller");
  EXPECT_EQ(line.field(sbbs::field::kLocation), "Bangor, ME");
  EXPECT_EQ(line.level, 50);
  EXPECT_EQ(line.misc, 0x2u);
  const sbbs::UserLine older = parsed(sbbs_fixture::user_line(3, old), 3);
  EXPECT_EQ(older.level, 50);
  // Index 63 is the last field of a 64-field record; it must be readable and empty.
  EXPECT_EQ(older.field(63), "");
}

TEST(SynchronetRecordTest, AFieldIsReplacedWithEveryOtherFieldInPlace) {
  const std::string good = sbbs_fixture::user_line(7, User{"Walt", "Walter Emerson", "Troy", 5});
  const sbbs::UserLine before = parsed(good, 7);
  struct Case {
    int field;
    std::string value;
  } cases[] = {{sbbs::field::kLevel, "60"},  // longer by one
               {sbbs::field::kLevel, "9"},   // same length
               {sbbs::field::kMisc, "3"},
               {sbbs::field::kDelDate, "20261225T210000Z"}};
  for (const Case& k : cases) {
    // Each case starts from the untouched record, so the edits do not add up.
    sbbs::UserLine line = before;
    ASSERT_TRUE(sbbs::replace_user_field(line, k.field, k.value));
    ASSERT_EQ(line.bytes.size(), 1000u);
    EXPECT_EQ(line.bytes[999], '\n');
    // The expected fields are the old ones with one swapped, so an edit that spilled into a
    // neighbouring field shows up at that field's index.
    std::vector<std::string> want = fields_of(before);
    want[static_cast<std::size_t>(k.field)] = k.value;
    std::vector<std::string> got = fields_of(line);
    for (int i = 0; i < sbbs::kFieldCount; ++i)
      EXPECT_EQ(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)]) << i;
    // Only the padding TABs at the end move.
    EXPECT_EQ(line.bytes.substr(0, 400), [&] {
      // Joins the expected fields with a TAB after each and compares the first 400 bytes. This
      // checks the raw layout, not only what the parser makes of it.
      std::string s;
      for (int i = 0; i < sbbs::kFieldCount; ++i) s += want[static_cast<std::size_t>(i)] + '\t';
      return s.substr(0, 400);
    }());
    // The edited bytes must still pass every check of the parser. The same line is both the source
    // of the bytes and the result, so the parser has to work with that.
    EXPECT_EQ(sbbs::parse_user_line(line.bytes, 7, line), "");
  }
  // A value with a TAB would add a field; a field beyond the record's does not exist.
  sbbs::UserLine line = before;
  EXPECT_FALSE(sbbs::replace_user_field(line, sbbs::field::kLevel, "6\t0"));
  EXPECT_FALSE(sbbs::replace_user_field(line, 5000, "x"));
  // A refused edit leaves the record exactly as it was, so a caller can give up without restoring
  // anything.
  EXPECT_EQ(line.bytes, good);
  // A record whose 68 fields fill the 999 bytes has no padding to give up.
  User full{"Walt", "Walter Emerson", "Troy", 5};
  full.alias = std::string(25, 'W');
  std::string packed = sbbs_fixture::user_line(7, full);
  // Cuts off the padding after the last field that has text, then puts back the one TAB that ends
  // that field.
  std::string fields = packed.substr(0, packed.find_last_not_of("\t\n") + 1) + '\t';
  // The bytes still free before the line feed. Were the trimmed text 500 bytes, room would be 499,
  // and lengthening the city by that many letters fills the record to 999.
  const std::size_t room = 999 - fields.size();
  fields.replace(fields.find("Troy"), 4, "Troy" + std::string(room, 'y'));
  ASSERT_EQ(fields.size(), 999u);
  sbbs::UserLine tight = parsed(fields + '\n', 7);
  // Going from "5" to "60" needs one byte more and there is none, so the edit is refused; "6"
  // takes the place of "5" and fits.
  EXPECT_FALSE(sbbs::replace_user_field(tight, sbbs::field::kLevel, "60"));
  EXPECT_TRUE(sbbs::replace_user_field(tight, sbbs::field::kLevel, "6"));
}

TEST(SynchronetRecordTest, IniKeysBySectionWithoutRegardToCase) {
  const std::string ini =
      "; comment\nName = Porch Light BBS \nOperator=Dave\n[NewUser]\n"
      "# comment\nLEVEL = 45\n[expired]\nlevel=10\n[dir]\ndata=../data/\r\n";
  // An empty section name means the keys above the first header. The blank after BBS in the file
  // is dropped, and "name" finds "Name".
  EXPECT_EQ(sbbs::ini_value(ini, "", "name").value_or("?"), "Porch Light BBS");
  EXPECT_EQ(sbbs::ini_value(ini, "", "operator").value_or("?"), "Dave");
  EXPECT_EQ(sbbs::ini_value(ini, "newuser", "level").value_or("?"), "45");
  EXPECT_EQ(sbbs::ini_value(ini, "expired", "level").value_or("?"), "10");
  // This line ends in CR LF, and the CR must not become part of the value.
  EXPECT_EQ(sbbs::ini_value(ini, "dir", "data").value_or("?"), "../data/");
  // Both keys exist, but in other sections: a lookup must neither fall through from the top into
  // [NewUser] nor back from it to the top.
  EXPECT_FALSE(sbbs::ini_value(ini, "", "level").has_value());
  EXPECT_FALSE(sbbs::ini_value(ini, "newuser", "name").has_value());
}

// A Synchronet system in the fake files: ctrl, data/user, node1 and the door's directory.
class SynchronetHostTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // The line rules belong to the platform layer and not to this fixture, so they are reset here
    // and in TearDown to keep one test's rules out of the next.
    platform::reset_line_rules();
    for (const char* d : {"sbbs", "sbbs/ctrl", "sbbs/data", "sbbs/data/user", "sbbs/data/logs",
                          "sbbs/node1", "sbbs/node2"})
      files_.make_dir(d);
    // The slash at the end matters: paths are joined straight onto this value, as the users_path
    // expected in the settings test shows.
    env_.set("SBBSCTRL", files_.path("sbbs/ctrl") + "/");
    env_.set("SBBSDATA", files_.path("sbbs/data") + "/");
    env_.set("SBBSNNUM", "2");
    session().system_dir = "sbbs/node2/";
    users_ = {
        {"Dave Holloway", "David Holloway", "Portland, ME", 99},        // 1: the sysop
        {"Mary", "Mary Jenkins", "Augusta, ME", 60},                    // 2: a voter
        {"Annie Fuller", "Ann Fuller", "Bangor, ME", 50},               // 3: new
        {"Bob Kramer", "Robert Kramer", "Troy, NY", 50},                // 4: new, 64 fields
        {"Gone Guy", "Gone Guy", "Nowhere", 50},                        // 5: deleted
        {"Idle Ida", "Ida Idle", "Nowhere", 50},                        // 6: inactive
        {"J\x81rgen M\x81ller", "J\x81rgen M\x81ller", "K\x94ln", 50},  // 7: new, CP437
    };
    // The index is one less than the user number: users_[3] is user 4. These changes must come
    // before write_system, which turns users_ into the file's bytes.
    users_[3].fields = 64;
    users_[4].misc |= sbbs::kMiscDeleted;
    users_[5].misc |= sbbs::kMiscInactive;
    write_system();
    set_host(&synchronet_host());
  }
  void TearDown() override {
    set_host(nullptr);
    platform::reset_line_rules();
  }

  // Writes the four system files from users_ and keeps the user.tab bytes in tab_ as the baseline
  // for later comparisons. A test that changes users_ has to call it again. The extra record goes
  // into user.tab alone, not into name.dat.
  void write_system(const std::string& extra_record = "") {
    files_.write_file("sbbs/ctrl/main.ini", sbbs_fixture::main_ini(50));
    files_.write_file("sbbs/ctrl/node.dab", sbbs_fixture::node_dab(3));
    tab_ = sbbs_fixture::user_tab(users_) + extra_record;
    files_.write_file("sbbs/data/user/user.tab", tab_);
    files_.write_file("sbbs/data/user/name.dat", sbbs_fixture::name_dat(users_));
  }
  // The caller file Synchronet writes for user n on node 2.
  void caller(std::uint16_t n, std::string_view name) {
    files_.write_file("sbbs/node2/PCBOARD.SYS", sbbs_fixture::pcboard_sys(n, name, 2));
    session().pcboard_sys_path = "sbbs/node2/PCBOARD.SYS";
    // The order counts: the caller file says who is on, the settings say where user.tab is, and
    // only then can load_caller fill caller_record().
    host().read_caller();
    host().read_settings();
    host().load_caller();
  }
  // Collects what the host reports as new users at this level. The callback answers true each time
  // so that the scan goes on to the end of the file.
  std::vector<NewUser> new_users(std::uint8_t level = 50) {
    std::vector<NewUser> found;
    host().new_users(level, [&](const NewUser& u) {
      found.push_back(u);
      return true;
    });
    return found;
  }
  std::string tab() const { return files_.read_file("sbbs/data/user/user.tab"); }
  // Cuts out user n's record, counted from 1: record 3 is bytes 2000 to 2999.
  std::string record(int n) const {
    return tab().substr(static_cast<std::size_t>(n - 1) * 1000, 1000);
  }
  // Gives an empty string while no log exists, so a search in it fails as an ordinary expectation.
  std::string log() const {
    return files_.has_file("sbbs/data/logs/porchlight.log")
               ? files_.read_file("sbbs/data/logs/porchlight.log")
               : "";
  }

  // User n is at index n - 1, the same order as the records in user.tab.
  std::vector<User> users_;
  // The user.tab bytes as write_system last wrote them; tests compare tab() with this to prove
  // what did and did not change.
  std::string tab_;
};

TEST_F(SynchronetHostTest, SettingsComeFromMainIniAndTheEnvironment) {
  env_.unset("SBBSDATA");  // the data directory is then main.ini's, relative to ctrl
  host().read_settings();
  const BoardConfig& b = board_config();
  EXPECT_EQ(b.board_name, "Porch Light BBS");
  EXPECT_EQ(b.sysop_name, "Dave Holloway");
  EXPECT_EQ(b.node_id, "2");
  EXPECT_TRUE(b.multi_node);
  EXPECT_FALSE(b.event_active);
  // The relative data directory is appended to ctrl as it stands, with the ".." left in.
  EXPECT_EQ(b.users_path, files_.path("sbbs/ctrl") + "/../data/user/user.tab");
  EXPECT_EQ(b.caller_log_path, files_.path("sbbs/ctrl") + "/../data/logs/porchlight.log");
  EXPECT_EQ(host().user_count(), 7u);  // found through the relative path
  EXPECT_FALSE(platform::line_rules().telnet_on_tcp);
  EXPECT_TRUE(platform::line_rules().no_255_off_socket);
  EXPECT_TRUE(platform::line_rules().utf8_typing);
}

TEST_F(SynchronetHostTest, TheHostIsChosenFromTheVariableOrFromSbbsctrl) {
  // A directory holding PCBOARD.DAT, which decides for PCBoard when no variable names the host,
  // even with SBBSCTRL set.
  files_.make_dir("pcb");
  files_.write_file("pcb/PCBOARD.DAT", "x\r\n");
  // PORCHLIGHT_HOST wins over everything else, in capitals or not. Without it, Synchronet is
  // chosen only if SBBSCTRL is set and the system directory has no PCBOARD.DAT.
  struct Case {
    const char* host;  // PORCHLIGHT_HOST, nullptr unset
    bool sbbsctrl;
    const char* dir;
    HostKind want;
  } cases[] = {
      {nullptr, true, "sbbs/node2", HostKind::kSynchronet},
      {nullptr, true, "pcb", HostKind::kPcboard},  // PCBOARD.DAT there: PCBoard
      {nullptr, false, "sbbs/node2", HostKind::kPcboard},
      {"synchronet", false, "pcb", HostKind::kSynchronet},
      {"SYNCHRONET", true, "pcb", HostKind::kSynchronet},
      {"pcboard", true, "sbbs/node2", HostKind::kPcboard},
  };
  for (const Case& k : cases) {
    // Both variables are set or unset in every round, since a value left from the round before
    // would decide the next case.
    if (k.host)
      env_.set("PORCHLIGHT_HOST", k.host);
    else
      env_.unset("PORCHLIGHT_HOST");
    if (!k.sbbsctrl)
      env_.unset("SBBSCTRL");
    else
      env_.set("SBBSCTRL", files_.path("sbbs/ctrl") + "/");
    session().system_dir = k.dir;
    choose_host();
    EXPECT_EQ(host().kind(), k.want) << (k.host ? k.host : "-") << " " << k.dir;
  }
}

TEST_F(SynchronetHostTest, TheCallerAndHisTimeFromSynchronetsCallerFile) {
  clock_.set_time_of_day(0, 20);  // 20 minutes after the logon minute in the fixture
  caller(3, "Annie Fuller");
  const SessionState& s = session();
  EXPECT_EQ(s.caller_name, "Annie Fuller");
  EXPECT_EQ(s.caller_first_name, "Annie");
  EXPECT_EQ(s.caller_security, 50);
  EXPECT_TRUE(s.graphics_on);
  EXPECT_FALSE(s.local_caller);
  EXPECT_EQ(caller_record().field(user_offset::kCity, 24).substr(0, 10), "Bangor, ME");
  // Synchronet's 55 minutes left, not 60 allowed minus the 5 it counts as used minus the 20
  // this call has lasted.
  EXPECT_EQ(minutes_left(), 55);
  // The 55 minutes run from the moment the caller file was read at 0:20, so ten minutes later 45
  // are left. Counting from the logon minute would have given 60 - 5 - 20 = 35 at the first check.
  clock_.set_time_of_day(0, 30);
  EXPECT_EQ(minutes_left(), 45);
  EXPECT_NE(log().find("(2) Annie Fuller on Synchronet"), std::string::npos) << log();
}

// Synchronet writes the user number in binary: users 8224 and 11565 (whose numbers read as
// two blanks and as "-1") are logged in; only 0 names nobody.
TEST_F(SynchronetHostTest, TheCallerFilesUserNumberIsBinary) {
  session().pcboard_sys_path = "sbbs/node2/PCBOARD.SYS";
  // As bytes, 8224 is 0x2020, two blanks, and 11565 is 0x2D2D, two minus signs. Code that took the
  // field for text would misread both.
  for (std::uint16_t n : {8224, 11565, 1}) {
    files_.write_file("sbbs/node2/PCBOARD.SYS", sbbs_fixture::pcboard_sys(n, "Annie Fuller", 2));
    host().read_caller();
    EXPECT_EQ(caller_info().get_u16(caller_offset::kRecordNumber), n);
  }
  files_.write_file("sbbs/node2/PCBOARD.SYS", sbbs_fixture::pcboard_sys(0, "Annie Fuller", 2));
  // read_caller ends the program with code 99 here, so GoogleTest runs it in a child process; the
  // empty pattern accepts any error output.
  EXPECT_EXIT(host().read_caller(), ::testing::ExitedWithCode(99), "");
}

// Graphics come from Synchronet's ANSI flag (offset 128), not from offset 11, which it sets
// for every terminal that is not plain ASCII.
TEST_F(SynchronetHostTest, GraphicsFromTheAnsiFlag) {
  session().pcboard_sys_path = "sbbs/node2/PCBOARD.SYS";
  // The flag may be a binary 1 or the character '1'. A plain test for nonzero would not do,
  // because the character '0' is 48.
  for (const auto& [flag, graphics] :
       {std::pair<char, bool>{1, true}, {'1', true}, {0, false}, {'0', false}}) {
    std::string sys = sbbs_fixture::pcboard_sys(3, "Annie Fuller", 2);
    sys[128] = flag;
    files_.write_file("sbbs/node2/PCBOARD.SYS", sys);
    host().read_caller();
    EXPECT_EQ(session().graphics_on, graphics) << int(flag);
    // The decision is also stored in the caller record as Y or N, so both places must agree.
    EXPECT_EQ(caller_info().main[caller_offset::kGraphics], graphics ? 'Y' : 'N');
  }
}

TEST_F(SynchronetHostTest, NewUsersSkipDeletedInactiveAndMalformedRecords) {
  // Record 8 keeps its 1000 bytes and loses only its line feed, so the record after it still
  // starts where it should.
  std::string broken = sbbs_fixture::user_line(8, User{"Bent", "Bent", "X", 50});
  broken[999] = ' ';
  users_.push_back(User{"Bent", "Bent", "X", 50});
  write_system();
  std::string t = tab_;
  t.replace(7000, 1000, broken);
  // Only 600 bytes of record 9 are there, as if the file ended in the middle of a write.
  t += sbbs_fixture::user_line(9, User{"Half", "Half", "X", 50}).substr(0, 600);
  files_.write_file("sbbs/data/user/user.tab", t);
  caller(2, "Mary");
  const std::vector<NewUser> found = new_users();
  // Users 1 and 2 have levels 99 and 60, 5 is deleted, 6 inactive, 8 and 9 malformed; that leaves
  // 3, 4 and 7.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].number, 3u);
  EXPECT_EQ(found[0].name, "Annie Fuller");
  EXPECT_EQ(found[0].city, "Bangor, ME");
  EXPECT_EQ(found[1].number, 4u);  // 64 fields
  EXPECT_EQ(found[1].name, "Bob Kramer");
  EXPECT_EQ(found[2].name, "J\x81rgen M\x81ller");
  EXPECT_EQ(found[2].city, "K\x94ln");
  EXPECT_NE(log().find("user.tab #8 skipped: no line feed at byte 999"), std::string::npos)
      << log();
  EXPECT_NE(log().find("user.tab #9 skipped: truncated"), std::string::npos) << log();
  EXPECT_EQ(files_.read_file("sbbs/data/user/user.tab"), t);  // nothing written
}

TEST_F(SynchronetHostTest, RealNamesWhenTheCallerFileNamesTheCallerByHis) {
  // Mary Jenkins is user 2's real name and Mary the alias. The form found in the caller file
  // decides which name new users are listed by.
  caller(2, "Mary Jenkins");
  const std::vector<NewUser> found = new_users();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "Ann Fuller");
  EXPECT_EQ(found[1].name, "Robert Kramer");
}

TEST_F(SynchronetHostTest, AVerdictChangesTheLevelFieldAloneAndFlagsTheNode) {
  caller(3, "Annie Fuller");
  UserRecord r;
  ASSERT_TRUE(host().read_user(3, r));
  r.bytes[user_offset::kSecurity] = 60;
  ASSERT_TRUE(host().write_verdict(3, r));
  // The expected file is the old one with record 3 edited by replace_user_field, so a single stray
  // byte anywhere in user.tab fails the comparison.
  std::string want = tab_;
  const std::string old_record = want.substr(2000, 1000);
  sbbs::UserLine line = parsed(old_record, 3);
  ASSERT_TRUE(sbbs::replace_user_field(line, sbbs::field::kLevel, "60"));
  want.replace(2000, 1000, line.bytes);
  EXPECT_EQ(tab(), want);
  // Only the user-data bit of node 2's misc word.
  std::string dab = sbbs_fixture::node_dab(3);
  // Node 2's record starts at byte 15 and its misc word at 7 within it. With 0x40 added, 0x34
  // becomes 0x74, and all other bytes must stay.
  dab[15 + 7] = static_cast<char>(0x34 | 0x40);
  EXPECT_EQ(files_.read_file("sbbs/ctrl/node.dab"), dab);
  EXPECT_EQ(files_.read_file("sbbs/data/user/name.dat"), sbbs_fixture::name_dat(users_));
  // On a 64-field record too.
  ASSERT_TRUE(host().read_user(4, r));
  r.bytes[user_offset::kSecurity] = 10;
  ASSERT_TRUE(host().write_verdict(4, r));
  EXPECT_EQ(parsed(record(4), 4).level, 10);
  // The edit must not widen a 64-field record to the newer layout.
  EXPECT_EQ(parsed(record(4), 4).spans.size(), parsed(tab_.substr(3000, 1000), 4).spans.size());
}

TEST_F(SynchronetHostTest, ADeletionMakesSynchronetsThreeEdits) {
  caller(3, "Annie Fuller");
  clock_.set_date(2026, 12, 25);
  clock_.set_time_of_day(21, 14, 5);
  UserRecord r;
  ASSERT_TRUE(host().read_user(3, r));
  r.bytes[user_offset::kSecurity] = 10;
  // This flag, and not the low level, is what turns the verdict into a deletion.
  r.bytes[user_offset::kDeleteFlag] = 'Y';
  ASSERT_TRUE(host().write_verdict(3, r));
  const sbbs::UserLine after = parsed(record(3), 3);
  EXPECT_EQ(after.level, 10);
  EXPECT_EQ(after.field(sbbs::field::kMisc), "3");  // ANSI kept, deleted added
  // The fixture clock's date and time, 2026-12-25 at 21:14:05, run together with T between them
  // and Z at the end.
  EXPECT_EQ(after.field(sbbs::field::kDelDate), "20261225T211405Z");
  std::vector<std::string> before = fields_of(parsed(tab_.substr(2000, 1000), 3));
  std::vector<std::string> now = fields_of(after);
  for (int i = 0; i < sbbs::kFieldCount; ++i)
    if (i != sbbs::field::kLevel && i != sbbs::field::kMisc && i != sbbs::field::kDelDate) {
      EXPECT_EQ(now[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]) << i;
    }
  std::string names = sbbs_fixture::name_dat(users_);
  // Name records are 27 bytes each, so user 3's starts at byte 54. It is blanked and not removed,
  // which keeps every later user at the place his number gives.
  names.replace(2 * 27, 27, sbbs::blank_name_record());
  EXPECT_EQ(files_.read_file("sbbs/data/user/name.dat"), names);
  // The deletion date makes the record's text longer, and the padding must absorb that: the
  // records before and after keep their bytes and places.
  EXPECT_EQ(tab().substr(3000), tab_.substr(3000));
  EXPECT_EQ(tab().substr(0, 2000), tab_.substr(0, 2000));
}

TEST_F(SynchronetHostTest, NoSysopLevelAndNoUnsoundRecordIsEverWritten) {
  caller(3, "Annie Fuller");
  UserRecord r;
  ASSERT_TRUE(host().read_user(3, r));
  r.bytes[user_offset::kSecurity] = 90;
  EXPECT_FALSE(host().write_verdict(3, r));
  EXPECT_EQ(tab(), tab_);
  EXPECT_NE(log().find("user.tab #3 not written: level 90 is a sysop's"), std::string::npos)
      << log();
  // Record 4 goes bad between the read and the write.
  ASSERT_TRUE(host().read_user(4, r));
  std::string t = tab_;
  // Byte 3999 is record 4's line feed.
  t[3000 + 999] = 'x';
  files_.write_file("sbbs/data/user/user.tab", t);
  r.bytes[user_offset::kSecurity] = 60;
  // The copy in r was read while the record was sound, so the refusal shows that write_verdict
  // checks the record in the file again before it writes.
  EXPECT_FALSE(host().write_verdict(4, r));
  EXPECT_EQ(tab(), t);
  EXPECT_FALSE(host().read_user(4, r));
  // Neither refused write may flag the node, since no user data changed.
  EXPECT_EQ(files_.read_file("sbbs/ctrl/node.dab"), sbbs_fixture::node_dab(3));
}

TEST_F(SynchronetHostTest, AVerdictWaitsForAnotherProcessHoldingTheRecord) {
  caller(3, "Annie Fuller");
  UserRecord r;
  ASSERT_TRUE(host().read_user(3, r));
  r.bytes[user_offset::kSecurity] = 60;
  // The lock covers bytes 2000 to 2999, exactly the record this verdict has to write.
  files_.hold_lock(files_.path("sbbs/data/user/user.tab"), 2000, 1000, 5);
  const std::uint64_t start = clock_.monotonic_ms();
  ASSERT_TRUE(host().write_verdict(3, r));
  EXPECT_GE(clock_.monotonic_ms() - start, 400u);  // it waited for the other to let go
  EXPECT_EQ(parsed(record(3), 3).level, 60);
}

TEST_F(SynchronetHostTest, TheCallersOwnChangeIsSavedIntoUserTab) {
  caller(3, "Annie Fuller");
  host().save_caller();  // nothing changed: nothing written
  EXPECT_EQ(tab(), tab_);
  EXPECT_EQ(files_.read_file("sbbs/ctrl/node.dab"), sbbs_fixture::node_dab(3));
  // Changes only the copy in memory; save_caller has to notice the difference and carry it into
  // user.tab.
  caller_record().bytes[user_offset::kSecurity] = 45;
  host().save_caller();
  EXPECT_EQ(parsed(record(3), 3).level, 45);
  EXPECT_EQ(tab().substr(3000), tab_.substr(3000));
}

TEST_F(SynchronetHostTest, AForcedLogoffLeavesHangupNowAndNoCallerFile) {
  caller(3, "Annie Fuller");
  // Kept to show that write_caller leaves Synchronet's caller file as it was, with or without a
  // logoff pending.
  const std::string sys = files_.read_file("sbbs/node2/PCBOARD.SYS");
  host().write_caller();
  EXPECT_FALSE(files_.has_file("sbbs/node2/hangup.now"));
  // This flag alone makes the second write_caller leave hangup.now where the first one left
  // nothing.
  session().logoff_pending = true;
  host().write_caller();
  EXPECT_TRUE(files_.has_file("sbbs/node2/hangup.now"));
  EXPECT_EQ(files_.read_file("sbbs/node2/PCBOARD.SYS"), sys);
}

}  // namespace
}  // namespace board
