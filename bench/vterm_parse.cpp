// The anchor of the LOCAL painter benchmark, as a small program: libvterm, a real terminal
// emulator, parses a file of the bytes the door's local screen was given, in 255-byte pieces
// (the longest string the output path writes), at the given size; prints the processor time
// of the fastest of `rounds` parses in milliseconds.  With --pipe-writes N it instead writes
// the file in N writes to a pipe that a child drains, and prints the processor time of the
// writes (what the baseline run of the benchmark spends writing its text through).
// Usage: vterm_parse FILE ROWS COLUMNS [ROUNDS]  |  vterm_parse --pipe-writes N FILE
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double cpu_ms() {
  struct timespec ts = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int parse(const std::string& bytes, int rows, int columns, int rounds) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    VTerm* vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 0);  // the door's local screen gets CP437 bytes
    VTermScreen* vs = vterm_obtain_screen(vt);
    vterm_screen_reset(vs, 1);
    const double t0 = cpu_ms();
    for (std::size_t at = 0; at < bytes.size(); at += 255)
      vterm_input_write(vt, bytes.data() + at, std::min<std::size_t>(255, bytes.size() - at));
    const double t1 = cpu_ms();
    vterm_free(vt);
    best = std::min(best, t1 - t0);
  }
  std::printf("%.3f\n", best);
  return 0;
}

int pipe_writes(const std::string& bytes, long writes) {
  int fds[2];
  if (writes <= 0 || pipe(fds) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[1]);
    char buf[65536];
    while (read(fds[0], buf, sizeof buf) > 0) {
    }
    _exit(0);
  }
  close(fds[0]);
  const std::size_t piece =
      std::max<std::size_t>(1, bytes.size() / static_cast<std::size_t>(writes));
  const double t0 = cpu_ms();
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    if (write(fds[1], bytes.data() + at, n) != static_cast<ssize_t>(n)) return 1;
  }
  const double t1 = cpu_ms();
  close(fds[1]);
  waitpid(child, nullptr, 0);
  std::printf("%.3f\n", t1 - t0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--pipe-writes")
    return pipe_writes(read_file(argv[3]), std::atol(argv[2]));
  if (argc < 4) {
    std::fprintf(stderr, "usage: vterm_parse FILE ROWS COLUMNS [ROUNDS]\n");
    return 2;
  }
  return parse(read_file(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
               argc > 4 ? std::atoi(argv[4]) : 5);
}
