// Speed of the file layer on a 10 MB settings-like file: lines per second through the
// settings reader and bytes per second through dos_read in 4000-byte blocks, each beside a
// plain read() loop over the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "board/dos_files.h"
#include "line/text_reader.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kFileBytes = 10u * 1024u * 1024u;

// A settings file as sysops write them: short values, paths, numbers, flags and comments,
// lines of 1 to about 90 characters ending in CR LF.  Made once, removed at exit.
struct SettingsFile {
  SettingsFile() {
    dir = platform::make_temp_directory();
    path = dir + "/SETTINGS.DAT";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    static const char* const kLines[] = {
        "C:\\PCB\\MAIN\\USERS",
        "  5   # node number",
        "-1",
        "0",
        "Y",
        "$1F",
        "C:\\UPLOADS\\,*.ZIP,20",
        "The board's name, as callers see it on every screen they are shown",
        "",
        "# a comment line that explains the setting below it in a few more words",
        "38400",
        "NEWUSER.M",
    };
    std::size_t written = 0;
    for (unsigned n = 0; written < kFileBytes; ++n) {
      std::string line = kLines[n % (sizeof kLines / sizeof *kLines)];
      line += "\r\n";
      std::fwrite(line.data(), 1, line.size(), out);
      written += line.size();
    }
    std::fclose(out);
  }
  ~SettingsFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir, path;
};

const std::string& settings_file() {
  static SettingsFile file;
  return file.path;
}

void BM_ReaderReadLine(benchmark::State& state) {
  const std::string& path = settings_file();
  std::int64_t lines = 0;
  for (auto _ : state) {
    line::reader_open(path);
    if (!line::text_reader().reader_open_ok) {
      state.SkipWithError("cannot open the settings file");
      return;
    }
    for (;;) {
      console::Text line = line::reader_read_line(256);
      if (line::is_eof_marker(line.view())) break;
      benchmark::DoNotOptimize(line);
      ++lines;
    }
    line::reader_close();
  }
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReaderReadLine)->Unit(benchmark::kMillisecond);

// The plain loop: read() into a buffer of the reader's size, counting line feeds.
void BM_PlainReadLines(benchmark::State& state) {
  const std::string& path = settings_file();
  static char buffer[line::kReaderBufferSize];
  std::int64_t lines = 0;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
      for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
    ::close(fd);
  }
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainReadLines)->Unit(benchmark::kMillisecond);

void BM_DosRead4000(benchmark::State& state) {
  const std::string& path = settings_file();
  static char buffer[4000];
  std::int64_t bytes = 0;
  for (auto _ : state) {
    int h = board::dos_open(path, 0);
    int n;
    while ((n = board::dos_read(h, buffer, sizeof buffer)) > 0) bytes += n;
    board::dos_close(h);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DosRead4000)->Unit(benchmark::kMillisecond);

void BM_PlainRead4000(benchmark::State& state) {
  const std::string& path = settings_file();
  static char buffer[4000];
  std::int64_t bytes = 0;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes += n;
    ::close(fd);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlainRead4000)->Unit(benchmark::kMillisecond);

}  // namespace
