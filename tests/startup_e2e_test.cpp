// End-to-end runs of the built door on boards made by mkboard in temporary directories:
// the usage error, fatal errors at start-up, a remote caller on standard input and output,
// and a LOCAL session, each checked by exit code, output and the files left behind.
#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::count_lines;
using e2e::DoorRun;
using e2e::write_file;

class StartupE2eTest : public e2e::BoardTest {
 protected:
  // A fatal error with the sysop at the console: a key ends the 15-second pause.
  DoorRun fatal_door(const std::vector<std::string>& args) {
    e2e::RunOptions o;
    o.steps = {{"Press (Enter): ", "\r"}};
    return door(args, o);
  }
};

TEST_F(StartupE2eTest, NoParametersShowsTheUsage) {
  DoorRun r = fatal_door({});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_NE(r.out.find("\r\nUsage:    CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Example: porchlt porchlt.cnf d:\\pcb LOCAL\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("Error:  Invalid command parameters"), std::string::npos);
  EXPECT_EQ(count_lines(file("$door.err")), 2);
}

// A usage error, with no parameters or an option the door does not know, is all there is to
// read: the door ends at once, pointing to --help, and waits for no key on the console.
TEST_F(StartupE2eTest, UsageErrorsEndAtOnceAndPointToHelp) {
  struct Case {
    std::vector<std::string> args;
    bool console;  // fewer than two parameters: standard output is the local screen
  } cases[] = {{{}, true}, {{"--bogus"}, true}, {{"--chek", "a", "b"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no parameters" : c.args[0]);
    e2e::RunOptions o;
    o.timeout_s = 10;  // the pause was 15 seconds
    o.stderr_path = (dir_ / "stderr.txt").string();
    DoorRun r = door(c.args, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_NE(file("stderr.txt").find("\n Error:  Invalid command parameters\n"),
              std::string::npos);
    if (c.console) {
      EXPECT_NE(
          r.out.find("Example: porchlt porchlt.cnf d:\\pcb LOCAL\r\nTry porchlight --help\r\n"),
          std::string::npos)
          << r.out;
    }
    EXPECT_EQ(r.out.find("Press (Enter)"), std::string::npos) << r.out;
  }
}

// Before PCBOARD.SYS is read the error log is the only trace: the same two lines go to
// standard error when it is the sysop's (a log file here), never when it is the caller's line.
TEST_F(StartupE2eTest, AFatalErrorAlsoGoesToAStandardErrorApartFromTheLine) {
  make_board();
  fs::remove(dir_ / "PCBOARD.SYS");
  e2e::RunOptions o;
  o.stderr_path = (dir_ / "stderr.txt").string();
  o.timeout_s = 10;
  DoorRun r = door({"PORCHLT.CNF", "."}, o);
  EXPECT_EQ(r.exit_code, 99);
  const std::string err = file("stderr.txt");
  EXPECT_NE(err.find(" in PORCHLT 3.44 of 07-17-92\n Error: [9,990] Can't open: "),
            std::string::npos)
      << err;
}

TEST_F(StartupE2eTest, MissingPcboardDatAddsTwoLinesToTheErrorLog) {
  make_board();
  fs::remove(dir_ / "PCBOARD.DAT");
  write_file(dir_ / "$door.err", "an earlier error\r\n earlier message\r\n");
  std::string sys = file("PCBOARD.SYS");
  std::string users = file("USERS");
  DoorRun r = fatal_door({"PORCHLT.CNF", ".", "LOCAL"});
  EXPECT_EQ(r.exit_code, 99);
  std::string log = file("$door.err");
  EXPECT_EQ(count_lines(log), 4) << log;
  // The name as typed, and where the door looked for it.
  const std::string looked = (fs::canonical(dir_) / "PCBOARD.DAT").string();
  EXPECT_NE(log.find(" SYSOP in PORCHLT 3.44 of 07-17-92\r\n Error: [108] Can't open: "
                     ".\\PCBOARD.DAT (looked for at " +
                     looked + ")\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(r.out.find("Error: [108] Can't open: .\\PCBOARD.DAT"), std::string::npos) << r.out;
  EXPECT_EQ(file("PCBOARD.SYS"), sys);
  EXPECT_EQ(file("USERS"), users);
}

TEST_F(StartupE2eTest, APathTooLongForTheDoorIsNamedNotCut) {
  make_board();
  const std::string dir(38, 'p');
  DoorRun r = fatal_door({"PORCHLT.CNF", dir, "LOCAL"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_NE(file("$door.err")
                .find(" Error:  PCBoard's directory of 38 characters (37 at most): "
                      "set PORCHLIGHT_DRIVE_P to it and give P:\\\r\n"),
            std::string::npos)
      << file("$door.err");
}

TEST_F(StartupE2eTest, NotLoggedInDeletesTheDoorBatchFile) {
  make_board({"--not-logged-in"});
  write_file(dir_ / "$DOOR.BAT", "porchlt porchlt.cnf c:\\pcb\r\n");
  std::string sys = file("PCBOARD.SYS");
  // The sysop at his console during the remote call ends the fatal pause with a key.
  e2e::RunOptions o;
  o.sysop_console = true;
  o.sysop_after = "(Enter):";
  o.sysop_keys = "\r";
  DoorRun r = door({"PORCHLT.CNF", "."}, o);
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_FALSE(exists("$DOOR.BAT"));
  std::string log = file("$door.err");
  EXPECT_NE(log.find("Error: Not Logged In or Invalid User Number in PCBOARD.SYS! U=12,589"),
            std::string::npos)
      << log;
  EXPECT_EQ(file("PCBOARD.SYS"), sys);  // nothing of PCBoard's is written after a fatal error
}

// A caller above the new-user level and below the voting level: start-up, nothing from the
// voting logic, the credits, and PCBoard's files as they were.
TEST_F(StartupE2eTest, RemoteCallerBetweenTheLevels) {
  make_board({"--caller=6"});
  std::string sys = file("PCBOARD.SYS");
  std::string users = file("USERS");
  DoorRun r = door({"PORCHLT.CNF", "."});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Porchlight v3.0"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;

  std::string written = file("PCBOARD.SYS");
  ASSERT_EQ(written.size(), sys.size());
  // Everything is as PCBoard left it but the minutes remaining, which the door works out.
  EXPECT_EQ(written.substr(0, 109), sys.substr(0, 109));
  EXPECT_EQ(written.substr(111), sys.substr(111));
  EXPECT_EQ(file("USERS"), users);
  EXPECT_FALSE(exists("$door.err"));
  EXPECT_FALSE(exists("CALLER"));  // a normal remote end logs nothing
}

TEST_F(StartupE2eTest, ShortCallerFileIsWrittenBackAtItsLength) {
  make_board({"--caller=6", "--sys-size=128"});
  std::string sys = file("PCBOARD.SYS");
  DoorRun r = door({"PORCHLT.CNF", "."});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::string written = file("PCBOARD.SYS");
  ASSERT_EQ(written.size(), 128u);
  EXPECT_EQ(written.substr(0, 109), sys.substr(0, 109));
  EXPECT_EQ(written.substr(111), sys.substr(111));
}

TEST_F(StartupE2eTest, OtherPcboardVersionsOnlyWarn) {
  make_board({"--voting-level=120", "--version=15.0"});
  DoorRun r = door({"PORCHLT.CNF", ".", "LOCAL"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Warning: not tested with this version of PCBoard!\r\n"), std::string::npos)
      << r.out;
}

// The sysop at the console, between the levels too: the local login and logoff lines in the
// caller log, and PCBOARD.SYS never touched.
TEST_F(StartupE2eTest, LocalSessionWritesTheCallerLog) {
  make_board({"--voting-level=120"});
  std::string sys = file("PCBOARD.SYS");
  DoorRun r = door({"PORCHLT.CNF", ".", "LOCAL"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Porchlight v3.0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Thanks for calling, DAVE!"), std::string::npos) << r.out;
  std::string log = file("CALLER");
  EXPECT_NE(log.find(" DAVE HOLLOWAY (Local) PORCHLT"), std::string::npos) << log;
  EXPECT_NE(log.find(" DAVE HOLLOWAY Off Normally"), std::string::npos) << log;
  EXPECT_EQ(log.size() % 64, 0u) << log;  // 62 characters and CR LF a line
  EXPECT_EQ(file("PCBOARD.SYS"), sys);
}

TEST_F(StartupE2eTest, LowerCaseLocalIsARemoteCall) {
  make_board({"--caller=6"});
  DoorRun r = door({"PORCHLT.CNF", ".", "local"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(exists("CALLER"));  // no local login line
}

}  // namespace
