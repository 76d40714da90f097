// Tests of start-up and shut-down: the framework's defaults and the command line, the local
// login, the usage error, and what shut-down writes back for PCBoard.
#include "board/startup.h"

#include <string>
#include <vector>

#include "board/board_config.h"
#include "board/board_fixture.h"  // brings in GoogleTest
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/dos_files.h"
#include "board/errors.h"
#include "board/session.h"
#include "board/user_record.h"
#include "platform/fake/fake_memory.h"

namespace board {
namespace {

using namespace caller_offset;

// Drives the framework against fake files, clock and environment, from the command line to the
// files left behind. A test lays out a small board, passes its parameters through init, which
// supplies the program name that init_framework skips, and then calls local_login, door_startup or
// door_shutdown. Calls that end the process run in a child under EXPECT_EXIT; its changes to
// memory are lost to the test, so those tests judge by the exit code and by files such as
// $door.err, PCBOARD.SYS and USERS.
void init(std::vector<const char*> params) {
  params.insert(params.begin(), "porchlight");
  init_framework(static_cast<int>(params.size()), params.data());
}

// Builds one USERS record from blanks. The last conference, 4, is the value the shut-down tests
// later look for in PCBOARD.SYS. The 16-bit conference is set to 0 explicitly, because two blanks
// would read as 0x2020, or 8224.
std::string record(std::string_view name, std::uint8_t level) {
  UserRecord r;
  for (std::uint8_t& b : r.bytes) b = ' ';
  r.put_field(user_offset::kName, 25, name);
  r.bytes[user_offset::kSecurity] = level;
  r.put_field(user_offset::kExpireDate, 6, "000000");
  r.bytes[user_offset::kLastConf] = 4;
  r.put_u16(user_offset::kConf16, 0);
  return std::string(reinterpret_cast<const char*>(r.bytes), UserRecord::kSize);
}

class StartupTest : public BoardLineTest {
 protected:
  void SetUp() override {
    BoardLineTest::SetUp();
    // The login tests depend on this time: it gives the logon minute 21 * 60 + 14 = 1274 and the
    // "(21:14)" of the caller log.
    clock_.set_time_of_day(21, 14);
  }

  // Writes the two files a start-up reads the board from. A setting in PCBOARD.DAT is known by its
  // line number alone, so the unused lines are written too, as empty ones. USERS gets first_user
  // at level 110 as record 1, which the local login uses, and a second caller at level 30 as
  // record 2, which the remote tests name in PCBOARD.SYS.
  void write_board(std::string_view first_user, bool local_graphics = false,
                   bool multi_node = false) {
    std::string dat;
    for (int n = 1; n <= 119; ++n) {
      std::string line;
      if (n == 1) line = "*** PCBoard Version 14.5 DAT File ***";
      if (n == 5) line = local_graphics ? "-1" : "0";
      if (n == 29) line = "USERS";
      if (n == 30) line = "CALLER";
      if (n == 90) line = multi_node ? "-1" : "0";
      if (n == 91) line = "2";
      dat += line + "\r\n";
    }
    files_.write_file("PCBOARD.DAT", dat);
    files_.write_file("USERS", record(first_user, 110) + record("MARY JENKINS", 30));
  }

  platform::ScopedFakeMemory memory_;
};

TEST_F(StartupTest, DefaultsBeforeStartup) {
  // Set before init, because init_framework copies the variable into the session once.
  env_.set("COMSPEC", "C:\\COMMAND.COM");
  init({"porchlt.cnf", "C:\\PCB"});
  const SessionState& s = session();
  const CallerInfo& info = caller_info();
  EXPECT_EQ(s.framework_version, "3.44 of 07-17-92");
  EXPECT_EQ(info.main_count, 144);
  EXPECT_EQ(info.field(kDisplay, 2), "-1");
  EXPECT_EQ(info.field(kPortSpeed, 5), "19200");
  EXPECT_EQ(info.field(kConnectSpeed, 5), "Local");
  EXPECT_EQ(info.field(kFullName, 25), std::string(25, ' '));
  // Index 143 is the last of the image's 144 bytes, so the blanks reach its end. The USERS record,
  // by contrast, starts out as zero bytes.
  EXPECT_EQ(info.main[143], ' ');
  EXPECT_EQ(caller_record().bytes[0], 0);
  EXPECT_TRUE(s.local_caller);
  EXPECT_TRUE(s.use_bios_port);
  EXPECT_EQ(board_config().caller_log_path, "");
  EXPECT_EQ(s.comspec, "C:\\COMMAND.COM");
  EXPECT_EQ(s.config_path, "porchlt.cnf");
  EXPECT_EQ(param(1), "porchlt.cnf");
  EXPECT_EQ(param(2), "C:\\PCB");
  EXPECT_EQ(param(3), "");
  // Parameters count from 1, and the program name is not kept; 0 gives the same empty text as a
  // number past the end.
  EXPECT_EQ(param(0), "");
}

TEST_F(StartupTest, SystemDirectoryAndPaths) {
  struct Case {
    const char* dir;
    const char* system_dir;
    const char* sys_path;
  };
  // Only a three-character directory ending in a backslash loses it: "PCB" has the length but not
  // the backslash, and the longer "c:\pcb\" keeps its own without the joined path getting a second
  // one. The directory stays as typed, while the joined path is in upper case.
  const Case cases[] = {
      {"C:\\", "C:", "C:\\PCBOARD.SYS"},
      {"PCB", "PCB", "PCB\\PCBOARD.SYS"},
      {"c:\\pcb\\", "c:\\pcb\\", "C:\\PCB\\PCBOARD.SYS"},
      {"/srv/bbs", "/srv/bbs", "/SRV/BBS\\PCBOARD.SYS"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dir);
    init({"porchlt.cnf", k.dir, "LOCAL"});
    EXPECT_EQ(session().system_dir, k.system_dir);
    EXPECT_EQ(session().pcboard_sys_path, k.sys_path);
  }
  init({"porchlt.cnf", "C:\\"});
  EXPECT_EQ(session().door_bat_path, "C:\\$DOOR.BAT");
}

TEST_F(StartupTest, ThirdParameterGivesSessionModeAndNonstop) {
  struct Case {
    std::vector<const char*> params;
    char mode;
    bool nonstop;
  };
  // The mode is the first character of the third parameter, whatever that word is, so LOCAL gives
  // 'L'. Nonstop needs exactly two characters with a capital G second: "G" is too short, "NGX" too
  // long and "Ng" in the wrong case.
  const Case cases[] = {
      {{"cfg", "dir"}, '-', false},
      {{"cfg", "dir", "NOSCAN"}, 'N', false},
      {{"cfg", "dir", "NOSCAN", "LOCAL"}, 'N', false},
      {{"cfg", "dir", "LOCAL", "extra"}, 'L', false},
      {{"cfg", "dir", "RG"}, 'R', true},
      {{"cfg", "dir", "G"}, 'G', false},
      {{"cfg", "dir", "NGX"}, 'N', false},
      {{"cfg", "dir", "Ng"}, 'N', false},
  };
  for (const Case& k : cases) {
    init(k.params);
    EXPECT_EQ(session().session_mode, k.mode) << k.params.size();
    EXPECT_EQ(session().nonstop_param, k.nonstop);
  }
}

TEST_F(StartupTest, LocalLoginTakesTheSysopFromRecordOne) {
  write_board("JOHN Q SYSOP", true);
  init({"C:\\DOORS\\PORCHLT.CNF", ".", "LOCAL"});
  // door_startup normally derives this name before the login; here local_login is called directly,
  // and its log line ends with the name.
  session().door_name = "PORCHLT";
  local_login();
  const SessionState& s = session();
  const CallerInfo& info = caller_info();
  EXPECT_EQ(s.session_mode, 'K');
  EXPECT_EQ(s.caller_name, "JOHN Q SYSOP");
  EXPECT_EQ(s.caller_first_name, "JOHN");
  EXPECT_EQ(s.connect_speed, "Local");
  EXPECT_EQ(s.caller_security, 110);
  EXPECT_TRUE(s.graphics_on);
  EXPECT_EQ(info.main[kGraphics], 'Y');
  EXPECT_EQ(info.get_u16(kRecordNumber), 1);
  EXPECT_EQ(info.get_i16(kTimeAllowed), 120);
  // Nothing has been used of the 120 minutes, since the clock still stands at the logon minute.
  EXPECT_EQ(info.get_i16(kMinutesLeft), 120);  // what @TIMELEFT@ shows at the first prompt
  EXPECT_EQ(info.get_i16(kLogonMinute), 21 * 60 + 14);
  EXPECT_EQ(info.field(kLogonTime, 5), "21:14");
  EXPECT_EQ(info.field(kCallerAlarm, 2), "-1");
  // The name from record 1 goes to the session only; the caller image keeps the SYSOP written
  // before the record was loaded.
  EXPECT_EQ(info.field(kFullName, 25), "SYSOP" + std::string(20, ' '));
  std::string log = files_.read_file("CALLER");
  // Without a node the node's place stays empty: two blanks before the name.
  std::string expected = "01-01-92 (21:14)  JOHN Q SYSOP (Local) PORCHLT";
  // The text is 46 characters long, so 16 blanks fill it to 62 before the line end.
  expected.resize(62, ' ');
  EXPECT_EQ(log, expected + "\r\n");
}

TEST_F(StartupTest, LocalLoginFirstNameAndBlankSysop) {
  struct Case {
    const char* record_name;
    const char* name;
    const char* first;
  };
  // The first name stops at a blank, a semicolon or a comma, while the full name keeps them. The
  // empty name leaves a record of blanks, which trims to nothing, so SYSOP stays in both places.
  const Case cases[] = {
      {"ANN;SMITH", "ANN;SMITH", "ANN"},
      {"BO,B", "BO,B", "BO"},
      {"", "SYSOP", "SYSOP"},
  };
  for (const Case& k : cases) {
    write_board(k.record_name, false, true);
    init({"porchlt.cnf", ".", "LOCAL"});
    local_login();
    EXPECT_EQ(session().caller_name, k.name);
    EXPECT_EQ(session().caller_first_name, k.first);
    EXPECT_FALSE(session().graphics_on);
  }
  // Multi-node: the node in the caller-log line, and the node's own caller log.
  EXPECT_NE(files_.read_file("CALLER2").find("(21:14) (2) SYSOP (Local) "), std::string::npos)
      << files_.read_file("CALLER2");
}

TEST_F(StartupTest, TooFewParametersIsTheUsageError) {
  // No board files are needed: the parameter count is checked before any of them is read.
  init({});
  EXPECT_EXIT(door_startup(), ::testing::ExitedWithCode(99), "");
  std::string log = files_.read_file("$door.err");
  EXPECT_NE(log.find("\r\n Error:  Invalid command parameters\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" in  3.44 of 07-17-92"), std::string::npos) << log;
}

// Brings a remote caller through a complete start-up, so that each test only has to change the
// state it cares about and shut down.
class ShutdownTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    write_board("DAVE HOLLOWAY");
    // A separate image, not the framework's own: init resets that one, so the values can reach the
    // session only by way of PCBOARD.SYS.
    CallerInfo c;
    for (std::uint8_t& b : c.main) b = ' ';
    c.put_field(kDisplay, 2, "-1");
    c.main[kSysopExit] = 'X';
    c.main[kGraphics] = 'Y';
    c.put_field(kConnectSpeed, 5, "14400");
    c.put_u16(kRecordNumber, 2);
    c.put_field(kFullName, 25, "MARY JENKINS");
    // The bytes after the 144 of the image show whether the write-back leaves the rest of the file
    // as it was.
    sys_ = std::string(reinterpret_cast<const char*>(c.main), 144) + "tail bytes";
    files_.write_file("PCBOARD.SYS", sys_);
    files_.write_file("PORCHLT.CNF", "B\r\n");
    env_.set("PCB-G", "1");  // the forced logoff's own work is the logoff module's
    init({"PORCHLT.CNF", "."});
    door_startup();
  }
  std::string sys_;
};

TEST_F(ShutdownTest, NormalEndWritesTheFilesBackUnblanked) {
  // Changed only in memory; it must turn up in USERS at byte 400 plus the offset, since record 2
  // starts after one 400-byte record.
  caller_record().bytes[user_offset::kSecurity] = 20;
  EXPECT_EXIT(door_shutdown(false), ::testing::ExitedWithCode(0), "");
  std::string written = files_.read_file("PCBOARD.SYS");
  std::string expected = sys_;
  // These three bytes were blanks in the file read at start-up. All others must come back
  // unchanged, the tail included.
  expected[kConference] = 4;  // from the caller record
  expected[kConference16] = 0;
  expected[kConference16 + 1] = 0;
  EXPECT_EQ(written, expected);
  EXPECT_EQ(static_cast<std::uint8_t>(files_.read_file("USERS")[400 + user_offset::kSecurity]), 20);
}

TEST_F(ShutdownTest, ForcedLogoffBlanksTheCallerOut) {
  session().logoff_pending = true;
  EXPECT_EXIT(door_shutdown(false), ::testing::ExitedWithCode(0), "");
  std::string written = files_.read_file("PCBOARD.SYS");
  ASSERT_EQ(written.size(), sys_.size());
  EXPECT_EQ(written.substr(0, 9), sys_.substr(0, 9));
  // The blanked stretch is bytes 9 to 127, 119 in all. The conference lies inside it but holds 4,
  // and its file offset is reduced by 9 to index this substring. Bytes 128 to 141 must be
  // unchanged; 142 and 143 are not compared.
  std::string blanked(119, ' ');
  blanked[kConference - 9] = 4;
  EXPECT_EQ(written.substr(9, 119), blanked);
  EXPECT_EQ(written.substr(128, 14), sys_.substr(128, 14));
  EXPECT_EQ(written.substr(144), "tail bytes");
}

TEST_F(ShutdownTest, StartupChoseTheRemoteCallerAndTheBiosDriver) {
  EXPECT_FALSE(session().local_mode);
  EXPECT_FALSE(session().local_caller);
  EXPECT_TRUE(session().use_bios_port);
  EXPECT_EQ(session().caller_name, "MARY JENKINS");
  EXPECT_EQ(session().caller_security, 30);
  EXPECT_EQ(session().door_name, "PORCHLT");
}

TEST_F(StartupTest, DriverChoiceFromTheConfigurationsFirstLine) {
  struct Case {
    const char* first_line;
    const char* speed;
    const char* config;
    bool bios;
  };
  const Case cases[] = {
      {"I", "14400", "PORCHLT.CNF", false}, {"h", "14400", "PORCHLT.CNF", false},
      {"B", "14400", "PORCHLT.CNF", true},  {"I", "Local", "PORCHLT.CNF", true},
      {"I", "14400", "NONE", true},
  };
  write_board("DAVE HOLLOWAY");
  for (const Case& k : cases) {
    CallerInfo c;
    for (std::uint8_t& b : c.main) b = ' ';
    c.put_field(kConnectSpeed, 5, k.speed);
    c.put_u16(kRecordNumber, 2);
    c.put_field(kFullName, 25, "MARY JENKINS");
    files_.write_file("PCBOARD.SYS", std::string(reinterpret_cast<const char*>(c.main), 144));
    files_.write_file("PORCHLT.CNF", std::string(k.first_line) + "\r\nPLQ\r\n");
    // init resets the session, so no case inherits the driver or caller of the one before.
    init({k.config, "."});
    door_startup();
    EXPECT_EQ(session().use_bios_port, k.bios) << k.first_line << " " << k.speed;
  }
}

// A USERS the door may not write ends the door at start-up, in the words of a permission
// refusal, rather than after the caller's whole session, at the write-back.
TEST_F(StartupTest, AReadOnlyUsersFileEndsTheDoorBeforeTheSession) {
  write_board("DAVE HOLLOWAY");
  CallerInfo c;
  for (std::uint8_t& b : c.main) b = ' ';
  c.put_u16(kRecordNumber, 2);
  c.put_field(kFullName, 25, "MARY JENKINS");
  files_.write_file("PCBOARD.SYS", std::string(reinterpret_cast<const char*>(c.main), 144));
  files_.write_file("PORCHLT.CNF", "B\r\n");
  files_.make_read_only("USERS");
  // An empty third parameter still counts as one but is not LOCAL, so the first pass takes the
  // remote path and the second the local login. Both must meet the check on USERS that follows.
  for (const char* mode : {"", "LOCAL"}) {
    init({"PORCHLT.CNF", ".", mode});
    // Emptied for each pass, so the second cannot succeed on the message of the first.
    files_.write_file("$door.err", "");
    EXPECT_EXIT(door_startup(), ::testing::ExitedWithCode(99), "") << mode;
    EXPECT_NE(files_.read_file("$door.err")
                  .find("[9,998] Permission denied: USERS (" + files_.path("USERS") + ")"),
              std::string::npos)
        << files_.read_file("$door.err");
  }
}

TEST_F(StartupTest, MissingConfigurationIsFatalWithCode10000) {
  write_board("DAVE HOLLOWAY");
  // The caller file and the board are complete, because both are read before the configuration is
  // opened; a gap there could end the door with another error first.
  CallerInfo c;
  for (std::uint8_t& b : c.main) b = ' ';
  c.put_u16(kRecordNumber, 2);
  c.put_field(kFullName, 25, "MARY JENKINS");
  files_.write_file("PCBOARD.SYS", std::string(reinterpret_cast<const char*>(c.main), 144));
  init({"MISSING.CNF", "."});
  EXPECT_EXIT(door_startup(), ::testing::ExitedWithCode(99), "");
  EXPECT_NE(files_.read_file("$door.err").find("[10,000] Can't open: MISSING.CNF"),
            std::string::npos)
      << files_.read_file("$door.err");
}

}  // namespace
}  // namespace board
