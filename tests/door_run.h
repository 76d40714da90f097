// The end-to-end runner: a built program run in a board directory with piped standard input
// and output, scripted keys (all at once, or each when a text appears), a hang-up, a
// time-out, and the base fixture that makes boards with mkboard in temporary directories.
#pragma once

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

namespace e2e {

namespace fs = std::filesystem;

inline std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A 257-byte ballot record as the door writes it: the voter's name with its length byte,
// zero fill, the vote last.
inline std::string ballot(std::string_view voter, std::uint8_t vote) {
  std::string r(257, '\0');
  r[0] = static_cast<char>(voter.size());
  r.replace(1, voter.size(), voter);
  r[256] = static_cast<char>(vote);
  return r;
}

inline int count_lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

inline int count(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// Once `after` has appeared in the output (searched from where the previous step's text
// ended), `keys` are typed; with hang_up the input is closed instead, which on the caller's
// line is the caller hanging up.
struct Step {
  std::string after;
  std::string keys;
  bool hang_up = false;
  int signal = 0;  // sent to the program instead (SIGHUP, SIGTERM, ...)
};

struct RunOptions {
  std::string input;        // typed at once
  std::vector<Step> steps;  // then these, in order
  std::map<std::string, std::string> env;
  // Standard input stays open until the program ends unless this is set: then it is closed
  // once the input and every step are typed (a LOCAL script's end).
  bool close_input = false;
  // With a sysop console, the program gets a pseudo-terminal as PORCHLIGHT_LOCAL_TTY (the
  // sysop's screen and keyboard during a remote call); sysop_keys are typed on it once the
  // screen painted there shows sysop_after.  (The painter takes the terminal over first and
  // drops keys typed before.)
  bool sysop_console = false;
  std::string sysop_after;
  std::string sysop_keys;
  int timeout_s = 30;
  // Standard error goes to this file when set (else to /dev/null).
  std::string stderr_path;
};

struct DoorRun {
  int exit_code = -1;  // -1: killed or not run
  bool timed_out = false;
  std::string out;           // standard output (the caller's line or the local console)
  std::string sysop_screen;  // what the sysop console received, as painted
};

// Runs `program` in `dir` with the arguments, in the environment of this process without
// PORCHLIGHT_DRIVE_*, PORCHLIGHT_LOCAL_TTY, PRODEBUG, COMSPEC and PCB-G, plus `o.env`.
// Standard error goes to /dev/null or o.stderr_path.  Killed after o.timeout_s seconds.
inline DoorRun run_in(const fs::path& dir, const std::string& program,
                      const std::vector<std::string>& args, const RunOptions& o = {}) {
  // Close-on-exec: a program started meanwhile from another thread must not keep this
  // program's input open, or closing it would never reach this one as a hang-up.
  int in_pipe[2];
  int out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return {};
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return {};
  }
  int console = -1;
  std::string console_path;
  if (o.sysop_console) {
    // Without pseudo-terminals the run goes on without a console (its pauses then last).
    console = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (console >= 0 && (grantpt(console) != 0 || unlockpt(console) != 0)) {
      close(console);
      console = -1;
    }
    if (console >= 0) console_path = ptsname(console);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    const int null = o.stderr_path.empty()
                         ? open("/dev/null", O_WRONLY)
                         : open(o.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 2);
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (char c = 'A'; c <= 'Z'; ++c) unsetenv((std::string("PORCHLIGHT_DRIVE_") + c).c_str());
    for (const char* name : {"PORCHLIGHT_LOCAL_TTY", "PRODEBUG", "COMSPEC", "PCB-G"})
      unsetenv(name);
    for (const auto& [k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
    if (!console_path.empty()) setenv("PORCHLIGHT_LOCAL_TTY", console_path.c_str(), 1);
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
  int input = in_pipe[1];
  auto type = [&](const std::string& keys) {
    if (input >= 0 && !keys.empty()) {
      ssize_t w = write(input, keys.data(), keys.size());
      (void)w;
    }
  };
  auto close_input = [&] {
    if (input >= 0) close(input);
    input = -1;
  };
  std::size_t step = 0;
  std::size_t searched = 0;  // where the next step's text is looked for
  auto run_steps = [&](const std::string& out) {
    while (step < o.steps.size()) {
      const Step& s = o.steps[step];
      const std::size_t at = out.find(s.after, searched);
      if (at == std::string::npos) return;
      searched = at + s.after.size();
      if (s.signal)
        kill(pid, s.signal);
      else if (s.hang_up)
        close_input();
      else
        type(s.keys);
      ++step;
    }
    if (o.close_input) close_input();
  };

  DoorRun r;
  bool sysop_typed = o.sysop_keys.empty();
  type(o.input);
  run_steps(r.out);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_s);
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    // The console is read too, so that painting it never blocks the program.
    pollfd p[2] = {{out_pipe[0], POLLIN, 0}, {console, POLLIN, 0}};
    if (poll(p, console >= 0 ? 2 : 1, static_cast<int>(left)) <= 0) continue;
    if (console >= 0 && (p[1].revents & POLLIN)) {
      const ssize_t n = read(console, buf, sizeof buf);
      if (n > 0) r.sysop_screen.append(buf, static_cast<std::size_t>(n));
      if (!sysop_typed && r.sysop_screen.find(o.sysop_after) != std::string::npos) {
        ssize_t w = write(console, o.sysop_keys.data(), o.sysop_keys.size());
        (void)w;
        sysop_typed = true;
      }
    }
    if (p[0].revents == 0) continue;
    const ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
    run_steps(r.out);
  }
  close(out_pipe[0]);
  if (console >= 0) close(console);
  close_input();
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

// A manual page as man shows it to a sysop at 80 columns: expects man and groff to run
// without a single warning on it, and returns the rendered text.
inline std::string rendered_man_page(const fs::path& dir, const fs::path& page) {
  RunOptions o;
  o.env = {{"LC_ALL", "C"}, {"MANWIDTH", "80"}};
  const DoorRun warnings =
      run_in(dir, "/bin/sh", {"-c", "man --warnings -l \"$0\" 2>&1 >/dev/null", page.string()}, o);
  EXPECT_EQ(warnings.exit_code, 0);
  EXPECT_EQ(warnings.out, "") << "man and groff warn on " << page;
  const DoorRun text = run_in(dir, "/usr/bin/env", {"man", "-l", page.string()}, o);
  EXPECT_EQ(text.exit_code, 0) << page;
  return text.out;
}

// A fresh temporary directory for each test, the door and the board generator from the
// environment (PORCHLIGHT_BIN, PORCHLIGHT_MKBOARD; the generator is looked for beside the
// door when its variable is not set).
class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    door_ = env_or_empty("PORCHLIGHT_BIN");
    mkboard_ = env_or_empty("PORCHLIGHT_MKBOARD");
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

  // mkboard into the test's directory (or `where`) with the options given.
  void make_board(const std::vector<std::string>& options = {}, const fs::path& where = {}) {
    std::vector<std::string> args = {(where.empty() ? dir_ : where).string()};
    args.insert(args.end(), options.begin(), options.end());
    DoorRun r = run_in(dir_, mkboard_, args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
  }
  DoorRun door(const std::vector<std::string>& args, const std::string& input = "",
               const std::map<std::string, std::string>& env = {}) {
    RunOptions o;
    o.input = input;
    o.env = env;
    return run_in(dir_, door_, args, o);
  }
  DoorRun door(const std::vector<std::string>& args, const RunOptions& o) {
    return run_in(dir_, door_, args, o);
  }
  std::string file(const std::string& name) const { return read_file(dir_ / name); }
  bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

  std::string door_;
  std::string mkboard_;
  fs::path dir_;
};

}  // namespace e2e
