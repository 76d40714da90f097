// Speed of the local screen: 1 MB of ANSI art (colour changes, cursor moves, block
// characters, line ends and scrolling) through the ANSI interpreter into the cell buffer, in
// the 255-byte strings the output path hands over, with each of the two video writers.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "board/session.h"
#include "line/local_screen.h"
#include "platform/fake/fake_environment.h"
#include "platform/video.h"

namespace {

std::string ansi_art(std::size_t bytes) {
  std::mt19937 rng(1992);
  const char kBlocks[] = "\xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF    ";
  std::string art;
  int column = 0;
  while (art.size() < bytes) {
    const unsigned pick = rng() % 100;
    if (pick < 12) {
      art += "\x1b[0;" + std::string(rng() % 2 ? "1;" : "") + "3" + std::to_string(rng() % 8) +
             ";4" + std::to_string(rng() % 8) + "m";
    } else if (pick < 14) {
      art += "\x1b[" + std::to_string(1 + rng() % 10) + "C";
    } else if (pick < 15) {
      art += rng() % 2 ? "\x1b[s" : "\x1b[u";
    } else if (pick < 16) {
      art += "\x1b[" + std::to_string(1 + rng() % 25) + ";" + std::to_string(1 + rng() % 80) + "H";
    } else if (column >= 79 || pick < 18) {
      art += "\x1b[K\r\n";
      column = 0;
    } else {
      const int run = 1 + static_cast<int>(rng() % 12);
      for (int i = 0; i < run; ++i) art += kBlocks[rng() % (sizeof kBlocks - 1)];
      column += run;
    }
  }
  return art;
}

void run(benchmark::State& state, const char* env_name, const char* env_value) {
  platform::ScopedFakeEnvironment env;
  if (env_name) env.set(env_name, env_value);
  platform::NullVideo video;  // shows nothing: only the interpreter is measured
  platform::set_video(&video);
  board::reset_session();
  line::reset_local_screen();
  line::local_screen_init();
  const std::string art = ansi_art(1 << 20);
  constexpr std::size_t kChunk = 255;  // the longest string the output path writes
  for (auto _ : state) {
    for (std::size_t at = 0; at < art.size(); at += kChunk)
      line::ansi_screen_filter(std::string_view(art).substr(at, kChunk));
    benchmark::DoNotOptimize(platform::screen().cell(1, 1));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * art.size()));
  platform::set_video(nullptr);
  line::reset_local_screen();
}

void BM_LocalScreenDirectVideo(benchmark::State& state) { run(state, nullptr, nullptr); }
void BM_LocalScreenBiosVideo(benchmark::State& state) { run(state, "PCB", "/BIO"); }

BENCHMARK(BM_LocalScreenDirectVideo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalScreenBiosVideo)->Unit(benchmark::kMillisecond);

}  // namespace
