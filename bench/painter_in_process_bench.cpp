// The local screen's interpreter and painter in process: 1 MB of real ANSI art (two real
// screens with their colour codes turned into the door's ANSI sequences) through the
// interpreter and the painter, written to /dev/null, at 80x25, 80x50 and 132x60, with every
// write painted (the painter's worst case) and paced as the terminal adapter paces it; beside
// them libvterm, a terminal emulator, fed the same bytes at the same sizes.  Counters: bytes
// sent to the terminal per byte fed (goal: at most 3).  The door on a real terminal is
// measured as a process by bench/local_painter_bench.sh.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <vterm.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board/session.h"
#include "console/colours.h"
#include "line/local_screen.h"
#include "platform/fake/fake_environment.h"
#include "platform/video.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kArtBytes = 1 << 20;
constexpr std::size_t kChunk = 255;  // the longest string the output path writes

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A screen's text as the door sends it: @X codes become their colour sequences, the file
// ends at its end-of-file byte (a SAUCE record follows it).
std::string screen_as_sent(std::string text) {
  const std::size_t eof = text.find('\x1a');
  if (eof != std::string::npos) text.resize(eof);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && i + 3 < text.size() && text[i + 1] == 'X') {
      out += console::translate_colour_code(std::string_view(text).substr(i, 4)).view();
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

const std::string& ansi_art() {
  static const std::string art = [] {
    board::reset_session();
    board::session().graphics_on = true;
    const fs::path dir =
        fs::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "real";
    const std::string screens = screen_as_sent(read_file(dir / "Members01.pcb")) +
                                screen_as_sent(read_file(dir / "bs-alove.pcb"));
    std::string a;
    if (screens.empty()) return a;
    while (a.size() < kArtBytes) a += screens;
    a.resize(kArtBytes);
    return a;
  }();
  return art;
}

// The terminal adapter's work on a terminal of the given size: a refresh paints what changed
// (every time, or when the pacing says a paint is due) and writes it in one write, here to
// /dev/null.
class PaintingVideo : public platform::Video {
 public:
  PaintingVideo(int rows, int columns, bool paced)
      : rows_(rows),
        columns_(columns),
        paced_(paced),
        fd_(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  ~PaintingVideo() override { close(fd_); }
  void attach(const platform::ConsoleTarget&) override {}
  int font_last_row(int) override { return rows_ - 1; }
  void text_written(std::string_view) override {}
  void refresh(platform::Screen& s) override {
    out_.clear();
    if (paced_)
      pacer_.refresh(s, rows_, columns_, out_);
    else
      pacer_.painter().paint_into(s, rows_, columns_, out_);
    emit();
  }
  void show(platform::Screen& s) override {
    out_.clear();
    pacer_.show(s, rows_, columns_, out_);
    emit();
  }
  void bell() override {}
  bool write_failed() override { return failed_; }

  std::size_t sent = 0;

 private:
  void emit() {
    if (!out_.empty() && write(fd_, out_.data(), out_.size()) < 0) failed_ = true;
    sent += out_.size();
  }
  int rows_, columns_;
  bool paced_;
  int fd_;
  bool failed_ = false;
  std::string out_;
  platform::PacedPainter pacer_;
};

// The art, or nothing (and the run marked failed) when its screens are missing.
const std::string* art_for(benchmark::State& state) {
  const std::string& art = ansi_art();
  if (!art.empty()) return &art;
  state.SkipWithError("no art: tests/fixtures/real is missing");
  return nullptr;
}

void BM_LocalScreenAndPainter(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int columns = static_cast<int>(state.range(1));
  const bool paced = state.range(2) != 0;
  const std::string* found = art_for(state);
  if (!found) return;
  const std::string& art = *found;
  platform::ScopedFakeEnvironment env;
  PaintingVideo video(rows, columns, paced);
  platform::set_video(&video);
  board::reset_session();
  line::reset_local_screen();
  line::local_screen_init();
  for (auto _ : state) {
    for (std::size_t at = 0; at < art.size(); at += kChunk)
      line::ansi_screen_filter(std::string_view(art).substr(at, kChunk));
    platform::show_screen();  // as before the wait that follows a display
    benchmark::DoNotOptimize(platform::screen().cell(1, 1));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * art.size()));
  state.counters["sent_per_byte"] =
      static_cast<double>(video.sent) / static_cast<double>(state.iterations() * art.size());
  state.counters["screen_rows"] = platform::screen().rows();
  state.SetLabel(paced ? "paced; in process, beside BM_Libvterm at the same size"
                       : "every write painted; goal: sent_per_byte <= 3");
  platform::set_video(nullptr);
  line::reset_local_screen();
}

// The same bytes, in the same pieces, into libvterm's screen (8-bit input: the art has no
// bytes in the C1 range, so none is taken for a control).
void BM_Libvterm(benchmark::State& state) {
  const std::string* found = art_for(state);
  if (!found) return;
  const std::string& art = *found;
  VTerm* vt = vterm_new(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  vterm_set_utf8(vt, 0);
  VTermScreen* vs = vterm_obtain_screen(vt);
  vterm_screen_reset(vs, 1);
  for (auto _ : state) {
    for (std::size_t at = 0; at < art.size(); at += kChunk) {
      const std::size_t n = std::min(kChunk, art.size() - at);
      vterm_input_write(vt, art.data() + at, n);
    }
    VTermScreenCell cell;
    vterm_screen_get_cell(vs, VTermPos{0, 0}, &cell);
    benchmark::DoNotOptimize(cell);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * art.size()));
  state.SetLabel("baseline for BM_LocalScreenAndPainter");
  vterm_free(vt);
}

// {rows, columns, paced}
BENCHMARK(BM_LocalScreenAndPainter)
    ->Args({25, 80, 0})
    ->Args({50, 80, 0})
    ->Args({60, 132, 0})
    ->Args({25, 80, 1})
    ->Args({50, 80, 1})
    ->Args({60, 132, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libvterm)
    ->Args({25, 80})
    ->Args({50, 80})
    ->Args({60, 132})
    ->Unit(benchmark::kMillisecond);

}  // namespace
