// build_roster over a large USERS file (100,000 new users, or 1,000 among the records; half of
// them with ballot files, or none), beside a plain sequential read of the same file in
// 4000-byte blocks.
// Counters: records per second, and the peak of heap bytes in use during one scan, which
// grows with the new users found and not with the rest of the file.  Then build_roster for 2,000
// new users in a door directory of 2,000 entries and of 32,000 (goal: within 1.5x), and
// has_unvoted_user over 1,000 and 16,000 new users (goal: at most 20x the time for 16x the users).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "board/board_config.h"
#include "board/dos_files.h"
#include "board/session.h"
#include "platform/files.h"
#include "voting/ballots.h"
#include "voting/config.h"
#include "voting/roster.h"

// Heap accounting for the peak-memory counter.
namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (p == nullptr) std::abort();
  *static_cast<std::size_t*>(p) = n;
  std::size_t live = g_live += n;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - 16;
  g_live -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return operator new(n); }

namespace {

constexpr int kRecord = 400;

// Four letters for i, so that every user has a ballot file of his own (its name is made of
// the first eight letters of the user's name).
std::string letters(int i) {
  std::string s(4, 'A');
  for (int k = 3; k >= 0; --k, i /= 26)
    s[static_cast<std::size_t>(k)] = static_cast<char>('A' + i % 26);
  return s;
}

// A board directory with a USERS file of `records` records, `new_users` of them spread
// evenly; every `ballot_every`th new user has a ballot file of 5 ballots.  With `settled`,
// the directory's last change is put an hour back, as on a board where the votes came in
// before this call; otherwise it was changed a moment ago, and for the first tenth of a
// second the host files read it afresh at each name looked up without regard to case.
struct Board {
  // With dir_entries, the directory is filled up to that many entries with the ballot files
  // of users decided long ago, as a big board's door directory is.
  Board(int records, int new_users_wanted, int ballot_every = 2, bool settled = true,
        int dir_entries = 0) {
    dir = platform::make_temp_directory();
    std::filesystem::current_path(dir);
    std::ofstream users("USERS", std::ios::binary);
    const int step = new_users_wanted > 0 ? records / new_users_wanted : records + 1;
    int new_users = 0;
    for (int i = 0; i < records; ++i) {
      std::string r(kRecord, ' ');
      std::string name = "USER " + letters(i);
      r.replace(0, name.size(), name);
      r.replace(25, 10, "Somewhere ");
      bool fresh = i % step == step - 1 && new_users < new_users_wanted;
      r[107] = static_cast<char>(fresh ? 10 : 20);
      r[108] = 1;
      r[109] = 0;
      users.write(r.data(), kRecord);
      if (fresh && new_users++ % ballot_every == 0) {
        std::ofstream ballots(voting::ballot_file_name(name).str(), std::ios::binary);
        for (int v = 0; v < 5; ++v) {
          std::string b(257, '\0');
          std::string voter = "VOTER " + std::to_string(v);
          b[0] = static_cast<char>(voter.size());
          b.replace(1, voter.size(), voter);
          b[256] = 1;
          ballots.write(b.data(), 257);
        }
      }
    }
    users.close();
    int entries = static_cast<int>(std::distance(std::filesystem::directory_iterator(dir),
                                                 std::filesystem::directory_iterator()));
    for (int i = 0; entries < dir_entries; ++i, ++entries)
      std::ofstream("OLD" + std::to_string(i) + ".DAT", std::ios::binary) << std::string(257, 'x');
    if (settled)
      std::filesystem::last_write_time(
          dir, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    board::reset_dos_files();
    board::reset_session();
    board::session().caller_name = "VOTER 3";
    board::board_config().users_path = "USERS";
    voting::voting_config().new_user_level = 10;
  }
  ~Board() {
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

void BM_BuildRoster(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const int new_users = static_cast<int>(state.range(1));
  Board b(records, new_users, static_cast<int>(state.range(2)), state.range(3) != 0);
  std::size_t peak_delta = 0;
  for (auto _ : state) {
    std::size_t before = g_live.load();
    g_peak = before;
    voting::build_roster();
    peak_delta = std::max(peak_delta, g_peak.load() - before);
    if (voting::roster_nonempty() != (new_users > 0)) state.SkipWithError("wrong roster");
    voting::discard_roster();
  }
  state.counters["records_per_s"] =
      benchmark::Counter(records, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_heap_bytes"] = static_cast<double>(peak_delta);
}

void BM_PlainRead(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  Board b(records, static_cast<int>(state.range(1)));
  std::size_t peak_delta = 0;
  for (auto _ : state) {
    std::size_t before = g_live.load();
    g_peak = before;
    std::FILE* f = std::fopen("USERS", "rb");
    static char block[4000];
    std::setvbuf(f, nullptr, _IONBF, 0);
    long level_sum = 0;
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
      for (std::size_t at = 107; at < got; at += kRecord) level_sum += block[at];
    std::fclose(f);
    benchmark::DoNotOptimize(level_sum);
    peak_delta = std::max(peak_delta, g_peak.load() - before);
  }
  state.counters["records_per_s"] =
      benchmark::Counter(records, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_heap_bytes"] = static_cast<double>(peak_delta);
}

// build_roster for 2,000 new users (10,000 records; 1,000 of the new users without a ballot
// file, each such miss a lookup without regard to case) in a settled door directory of
// range(0) entries.
void BM_BuildRosterInDoorDirectory(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Board b(10000, 2000, 2, true, entries);
  int listed = 0;
  for (auto _ : state) {
    voting::build_roster();
    listed = 0;
    for (const voting::NewUserNode* n = voting::roster_head(); n != nullptr;
         n = voting::roster_next(n))
      listed += n->voted() ? 1 : 0;
    voting::discard_roster();
  }
  if (listed != 1000) state.SkipWithError("wrong voted count");
  state.counters["dir_entries"] = entries;
  state.SetLabel(entries == 2000 ? "baseline" : "goal: within 1.5x of the baseline");
}

// has_unvoted_user over a roster of range(0) new users with distinct names, every one voted
// on (the whole roster is walked) or, with range(1), all but the last entry, which makes it
// look at every name before that one.
void BM_HasUnvotedUser(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  const bool last_unvoted = state.range(1) != 0;
  voting::reset_roster();
  for (int i = 0; i < users; ++i)  // the first made ends up last
    voting::roster_push("USER " + letters(i), "", 0, !(last_unvoted && i == 0));
  bool any = !last_unvoted;
  for (auto _ : state) {
    any = voting::has_unvoted_user();
    benchmark::DoNotOptimize(any);
  }
  voting::reset_roster();
  if (any != last_unvoted) state.SkipWithError("wrong answer");
  state.SetLabel(users == 1000 ? "baseline" : "goal: at most 20x the baseline");
}

// {records, new users, one new user in how many with a ballot file, directory settled}:
// first 100,000 new users without ballot files (the first alone has one) and with half of
// them holding one, where peak_heap_bytes divided by 100,000 is what an entry costs; then
// 100,000 records with 1,000 new users, half with ballot files; the others
// show the same just after the ballot files were written, the lookups alone, the lookups
// when every ballot file exists, the scan alone, and that memory does not grow with the
// file.
BENCHMARK(BM_BuildRoster)
    ->Args({100000, 100000, 200000, 1})
    ->Args({100000, 100000, 2, 1})
    ->Args({100000, 1000, 2, 1})
    ->Args({100000, 1000, 2, 0})
    ->Args({10000, 1000, 2, 1})
    ->Args({100000, 1000, 1, 1})
    ->Args({100000, 0, 1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Args({100000, 1000})->Args({10000, 1000})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BuildRosterInDoorDirectory)->Arg(2000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasUnvotedUser)
    ->Args({1000, 0})
    ->Args({16000, 0})
    ->Args({1000, 1})
    ->Args({16000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
