// The anchor of the LOCAL painter benchmark, as a small program: libvterm, a real terminal
// emulator, parses a file of the bytes the door's local screen was given, in 255-byte pieces
// (the longest string the output path writes), at the given size; prints the processor time
// of the fastest of `rounds` parses in milliseconds, by its own clock.
// Usage: vterm_parse FILE ROWS COLUMNS [ROUNDS]
#include <time.h>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: vterm_parse FILE ROWS COLUMNS [ROUNDS]\n");
    return 2;
  }
  return parse(read_file(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
               argc > 4 ? std::atoi(argv[4]) : 5);
}
