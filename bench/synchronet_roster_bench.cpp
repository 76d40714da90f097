// build_roster on a Synchronet user.tab (each 1000-byte record read under a shared lock of its
// own bytes and checked), beside a scan of the same file with no locks and no checks, one
// read per record (the way Synchronet itself counts its users).  Goal: the locked scan within
// 3x of the unlocked one; records per second for both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/dos_files.h"
#include "board/host.h"
#include "board/session.h"
#include "board/synchronet_fixture.h"
#include "platform/files.h"
#include "voting/config.h"
#include "voting/roster.h"

namespace {

// A Synchronet system of `records` users, one in ten a new user at level 50.
struct System {
  explicit System(int records) {
    dir = platform::make_temp_directory();
    namespace fs = std::filesystem;
    fs::current_path(dir);
    for (const char* d : {"ctrl", "data/user", "data/logs", "node1"}) fs::create_directories(d);
    std::ofstream("ctrl/main.ini") << board::sbbs_fixture::main_ini(50);
    std::ofstream tab("data/user/user.tab", std::ios::binary);
    for (int i = 1; i <= records; ++i) {
      board::sbbs_fixture::User u{"User " + std::to_string(i), "Real " + std::to_string(i),
                                  "Somewhere", i % 10 == 0 ? 50 : 60};
      tab << board::sbbs_fixture::user_line(static_cast<std::uint32_t>(i), u);
    }
    tab.close();
    setenv("SBBSCTRL", (dir + "/ctrl/").c_str(), 1);
    setenv("SBBSDATA", (dir + "/data/").c_str(), 1);
    setenv("SBBSNNUM", "1", 1);
    board::reset_dos_files();
    board::reset_session();
    board::session().system_dir = "node1";
    board::session().caller_name = "User 2";
    board::set_host(&board::synchronet_host());
    board::host().read_settings();
    voting::voting_config().new_user_level = 50;
  }
  ~System() {
    board::set_host(nullptr);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

void BM_SynchronetRoster(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  System system(records);
  for (auto _ : state) {
    voting::build_roster();
    benchmark::DoNotOptimize(voting::roster_head());
    voting::discard_roster();
  }
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.SetLabel("goal: within 3x of the unlocked scan");
}

void BM_UnlockedScan(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  System system(records);
  char record[1000];
  for (auto _ : state) {
    std::FILE* f = std::fopen("data/user/user.tab", "rb");
    std::setvbuf(f, nullptr, _IONBF, 0);  // one read per record, as a record-at-a-time reader
    int found = 0;
    while (std::fread(record, 1, sizeof record, f) == sizeof record)
      found += record[999] == '\n' &&
               std::string_view(record, 999).find("\t50\t") != std::string_view::npos;
    std::fclose(f);
    benchmark::DoNotOptimize(found);
  }
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.SetLabel("baseline");
}

}  // namespace

BENCHMARK(BM_UnlockedScan)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynchronetRoster)->Arg(10000)->Unit(benchmark::kMillisecond);
