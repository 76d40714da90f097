// Ending the process (with the hooks that restore the terminal and the like) and running a
// program through COMSPEC or /bin/sh.  Owns the list of process-end hooks.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/caller_terminal.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

namespace {

constexpr int kMaxEndHooks = 16;

struct ProcessState {
  void (*hooks[kMaxEndHooks])() = {};
  int hook_count = 0;
};

ProcessState& process_state() {
  static ProcessState s;
  return s;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

void at_process_end(void (*fn)()) {
  ProcessState& s = process_state();
  if (fn && s.hook_count < kMaxEndHooks) s.hooks[s.hook_count++] = fn;
}

[[noreturn]] void end_process(int exit_code) {
  ProcessState& s = process_state();
  // Each hook is taken off before it runs, so one that ends the process again cannot loop.
  while (s.hook_count > 0) {
    void (*fn)() = s.hooks[--s.hook_count];
    fn();
  }
  std::cout.flush();
  std::fflush(nullptr);
  ::_exit(exit_code);
}

namespace {

class HostProcesses : public Processes {
 public:
  int own_id() override { return static_cast<int>(::getpid()); }
  // Signal 0 asks only whether the process exists: refused (EPERM) means another user's.
  bool running(int id) override {
    if (id < 1) return false;
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
  }
};

Processes*& installed_processes() {
  static Processes* p = nullptr;
  return p;
}

}  // namespace

void write_standard_error_apart(std::string_view text) {
  if (line_rules().standard_error_to_caller) return;
  struct stat err {};
  if (::fstat(2, &err) != 0 || S_ISSOCK(err.st_mode)) return;
  for (int fd : {0, 1}) {
    struct stat other {};
    if (::fstat(fd, &other) == 0 && other.st_dev == err.st_dev && other.st_ino == err.st_ino)
      return;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(2, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

Processes& processes() {
  static HostProcesses host;
  return installed_processes() ? *installed_processes() : host;
}

void set_processes(Processes* p) { installed_processes() = p; }

int run_command(const std::string& comspec, const std::string& arguments) {
  std::vector<std::string> words;
  if (!comspec.empty()) {
    // The arguments are words for COMSPEC, never read by a shell.
    words.push_back(comspec);
    std::size_t i = 0;
    while (i < arguments.size()) {
      while (i < arguments.size() && (arguments[i] == ' ' || arguments[i] == '\t')) ++i;
      std::size_t start = i;
      while (i < arguments.size() && arguments[i] != ' ' && arguments[i] != '\t') ++i;
      if (i > start) words.push_back(arguments.substr(start, i - start));
    }
  } else {
    words = {"/bin/sh", "-c", arguments};
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  std::cout.flush();
  std::fflush(nullptr);
  pid_t pid = 0;
  int err = comspec.empty() ? ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                            : ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (err != 0) return -1;
  return wait_for(pid);
}

}  // namespace platform
