// End-to-end runs of the built door on boards made by mkboard in temporary directories:
// the usage error, fatal errors at start-up, a remote caller on standard input and output,
// and a LOCAL session, each checked by exit code, output and the files left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

int count_lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

struct DoorRun {
  int exit_code = -1;  // -1: killed or not run
  std::string out;     // standard output (the caller's line or the local console)
};

// Runs `program` in `dir` with argv, the given standard input (kept open after it), and the
// environment of this process without PORCHLIGHT_DRIVE_* and with `extra` added.  Killed
// after `timeout_s`.  When `prompt` appears in the output, `answer` is typed.
DoorRun run_in(const fs::path& dir, const std::string& program,
               const std::vector<std::string>& args, const std::string& input,
               const std::map<std::string, std::string>& extra = {}, std::string prompt = "",
               const std::string& answer = "", int timeout_s = 40) {
  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(in_pipe[1]);
    close(out_pipe[0]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (char c = 'A'; c <= 'Z'; ++c) unsetenv((std::string("PORCHLIGHT_DRIVE_") + c).c_str());
    unsetenv("PORCHLIGHT_LOCAL_TTY");
    unsetenv("PRODEBUG");
    unsetenv("COMSPEC");
    unsetenv("PCB-G");
    for (const auto& [k, v] : extra) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    ssize_t w = write(in_pipe[1], input.data(), input.size());
    (void)w;
  }
  // Standard input stays open until the door ends: on the caller's line, its end would be
  // the caller hanging up.

  DoorRun r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{out_pipe[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
    if (!prompt.empty() && r.out.find(prompt) != std::string::npos) {
      ssize_t w = write(in_pipe[1], answer.data(), answer.size());
      (void)w;
      prompt.clear();
    }
  }
  close(out_pipe[0]);
  close(in_pipe[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

class StartupE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    door_ = env_or_empty("PORCHLIGHT_BIN");
    mkboard_ = env_or_empty("PORCHLIGHT_MKBOARD");
    // The generator is built beside the door.
    if (mkboard_.empty() && !door_.empty())
      mkboard_ = (fs::path(door_).parent_path() / "mkboard").string();
    ASSERT_FALSE(door_.empty()) << "PORCHLIGHT_BIN is not set";
    ASSERT_FALSE(mkboard_.empty()) << "PORCHLIGHT_MKBOARD is not set";
    char pattern[] = "/tmp/porchlight-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void make_board(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {dir_.string()};
    args.insert(args.end(), options.begin(), options.end());
    DoorRun r = run_in(dir_, mkboard_, args, "");
    ASSERT_EQ(r.exit_code, 0);
  }
  DoorRun door(const std::vector<std::string>& args, const std::string& input = "",
               const std::map<std::string, std::string>& extra = {}) {
    return run_in(dir_, door_, args, input, extra);
  }
  // A fatal error with the sysop at the console: a key ends the 15-second pause.
  DoorRun fatal_door(const std::vector<std::string>& args) {
    return run_in(dir_, door_, args, "", {}, "Press (Enter): ", "\r");
  }
  std::string file(const std::string& name) const { return read_file(dir_ / name); }
  bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

  std::string door_;
  std::string mkboard_;
  fs::path dir_;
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
  EXPECT_NE(
      log.find(
          " SYSOP in PORCHLT 3.44 of 07-17-92\r\n Error: [108] Can't open: .\\PCBOARD.DAT\r\n"),
      std::string::npos)
      << log;
  EXPECT_NE(r.out.find("Error: [108] Can't open: .\\PCBOARD.DAT"), std::string::npos) << r.out;
  EXPECT_EQ(file("PCBOARD.SYS"), sys);
  EXPECT_EQ(file("USERS"), users);
}

TEST_F(StartupE2eTest, NotLoggedInDeletesTheDoorBatchFile) {
  make_board({"--not-logged-in"});
  write_file(dir_ / "$DOOR.BAT", "porchlt porchlt.cnf c:\\pcb\r\n");
  std::string sys = file("PCBOARD.SYS");
  DoorRun r = door({"PORCHLT.CNF", "."});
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
