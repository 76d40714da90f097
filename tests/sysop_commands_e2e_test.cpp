// The built door as a sysop meets it while setting up: --help and --version, --check on a
// board made by mkboard (passing, then naming what is wrong, changing nothing), and the
// messages of a wrong setup: a missing configuration file, and a fatal error in a remote call
// with nobody at the console, which does not hold the node for 15 seconds.
#include <map>
#include <string>
#include <vector>

#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::DoorRun;

class SysopCommandsE2eTest : public e2e::BoardTest {
 protected:
  // A board with the sample screens beside it, as the install steps set one up.
  void board(const std::vector<std::string>& options = {}) {
    make_board(options);
    for (const fs::directory_entry& e :
         fs::directory_iterator(fs::path(PORCHLIGHT_SOURCE_TREE) / "demo/screens"))
      fs::copy_file(e.path(), dir_ / e.path().filename(), fs::copy_options::overwrite_existing);
  }
  DoorRun quick(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) {
    e2e::RunOptions o;
    o.env = env;
    o.timeout_s = 10;  // a 15-second pause would not end in time
    DoorRun r = door(args, o);
    EXPECT_FALSE(r.timed_out) << r.out;
    return r;
  }
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
      files[e.path().filename().string()] = e.is_regular_file() ? file(e.path().filename()) : "";
    return files;
  }
};

TEST_F(SysopCommandsE2eTest, HelpAndVersionAnswerAtOnceAndLeaveNoErrorLog) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const DoorRun r = quick({flag});
    EXPECT_EQ(r.exit_code, 0);
    for (const char* part :
         {"Usage: porchlight CONFIG_FILE SYSTEM_DIR [NOSCAN] [CHARSET=set] [LOCAL]",
          "porchlight --check CONFIG_FILE SYSTEM_DIR", "SYSTEM_DIR   PCBoard's",
          "PORCHLIGHT_DRIVE_X", "PORCHLIGHT_LOCAL_TTY", "PORCHLIGHT_COMn", "PORCHLIGHT_TELNET",
          "PORCHLIGHT_CHARSET", "RETRY_COUNT", "Exit status: 0"})
      EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
  const DoorRun v = quick({"--version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.out, "Porchlight 3.0\n");
  EXPECT_FALSE(exists("$door.err"));
}

TEST_F(SysopCommandsE2eTest, OtherMisuseKeepsTheUsageError) {
  const DoorRun r = door({"--bogus"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_NE(r.out.find("Usage:   --bogus CONFIG_FILE SYSTEM_DIR [LOCAL]"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Error:  Invalid command parameters"), std::string::npos);
}

TEST_F(SysopCommandsE2eTest, CheckPassesOnACompleteBoardAndChangesNothing) {
  board();
  const auto before = snapshot();
  const DoorRun r = quick({"--check", "PORCHLT.CNF", "."});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("\n0 errors, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ok: USERS (PCBOARD.DAT line 29): USERS is " +
                       fs::canonical(dir_ / "USERS").string()),
            std::string::npos)
      << r.out;
  // Every line is a finding or the count at the end.
  std::size_t start = 0;
  while (start < r.out.size()) {
    const std::size_t end = r.out.find('\n', start);
    const std::string line = r.out.substr(start, end - start);
    const bool finding = line.rfind("ok: ", 0) == 0 || line.rfind("warning: ", 0) == 0 ||
                         line.rfind("error: ", 0) == 0;
    EXPECT_TRUE(finding || r.out.size() == end + 1) << line;
    start = end + 1;
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(SysopCommandsE2eTest, CheckNamesTheDriveVariableAndTheMissingMenu) {
  board({"--path-prefix=C:\\PCB\\"});
  fs::remove(dir_ / "PORCHLT.M");
  fs::remove(dir_ / "PORCHLT.MG");
  const DoorRun r = quick({"--check", "PORCHLT.CNF", "."});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("error: USERS (PCBOARD.DAT line 29): C:\\PCB\\USERS: drive C: is not "
                       "mapped: set PORCHLIGHT_DRIVE_C"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("error: PORCHLT.M (the voting menu) is missing"), std::string::npos);
  EXPECT_FALSE(exists("$door.err"));

  // With the drive mapped, USERS is found through it.
  fs::create_directory(dir_ / "pcb");
  fs::rename(dir_ / "USERS", dir_ / "pcb/users");
  const DoorRun mapped = quick({"--check", "PORCHLT.CNF", "."}, {{"PORCHLIGHT_DRIVE_C", dir_}});
  EXPECT_NE(mapped.out.find("ok: USERS (PCBOARD.DAT line 29): C:\\PCB\\USERS is " +
                            fs::canonical(dir_ / "pcb/users").string()),
            std::string::npos)
      << mapped.out;
}

TEST_F(SysopCommandsE2eTest, MissingConfigurationFileIsNamedWhereverTheSysopLooks) {
  board();
  e2e::RunOptions o;
  o.steps = {{"Press (Enter): ", "\r"}};
  const DoorRun r = door({"NOSUCH.CNF", ".", "LOCAL"}, o);
  EXPECT_EQ(r.exit_code, 99);
  const std::string named = "Error: [10,000] Can't open: NOSUCH.CNF (looked for at " +
                            fs::canonical(dir_).string() + "/NOSUCH.CNF)";
  EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
  EXPECT_NE(file("$door.err").find(named), std::string::npos) << file("$door.err");
  EXPECT_EQ(file("$door.err").find("Runtime error"), std::string::npos);
}

TEST_F(SysopCommandsE2eTest, FatalErrorWithNobodyAtTheConsoleDoesNotHoldTheNode) {
  board();
  fs::remove(dir_ / "PCBOARD.DAT");
  const DoorRun r = quick({"PORCHLT.CNF", "."});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_NE(file("$door.err").find("Error: [108] Can't open: .\\PCBOARD.DAT"), std::string::npos);
}

}  // namespace
