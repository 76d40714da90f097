// Nodes of one board running the built door at once on shared users: the same new user
// on several nodes renders his verdict once; and doors voting, commenting and rendering
// verdicts, killed with SIGKILL at random instants, leave whole ballot records, whole
// comment lines, statistics that never count an outcome whose level was not written, and a
// whole PCBOARD.SYS on every node.  CRASH_ROUNDS sets the number of kill rounds
// (tests/crash_loop.sh runs many); CRASH_MAX_DELAY_MS bounds the instant of the kill.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::DoorRun;
using e2e::RunOptions;

// The board's standard records (mkboard).
constexpr int kDave = 1, kMary = 2, kRay = 3, kAnnie = 4, kBob = 5, kWalt = 7, kGina = 8;
constexpr int kNewLevel = 10, kAccepted = 20, kDenied = 5;

class CrashConsistencyTest : public e2e::BoardTest {
 protected:
  // The door's directory (ballots, statistics, the configuration, USERS) and, for each
  // node, a PCBoard directory of its own with its caller in PCBOARD.SYS; every node's
  // PCBOARD.DAT names the shared USERS and caller log.
  void board(const std::vector<int>& callers, std::vector<std::string> options) {
    options.insert(options.end(), {"--connect=38400", "--graphics=N", "--yea=1", "--nay=1"});
    make_board(options);
    nodes_.clear();
    sys_.clear();
    for (std::size_t i = 0; i < callers.size(); ++i) {
      // Short names: PCBoard's directory with \PCBOARD.SYS must fit in 50 characters.
      const fs::path node = dir_ / ("N" + std::to_string(i + 1));
      fs::create_directory(node);
      std::vector<std::string> node_options = options;
      node_options.insert(node_options.end(), {"--caller=" + std::to_string(callers[i]),
                                               "--path-prefix=" + dir_.string() + "/",
                                               "--node=" + std::to_string(i + 1)});
      make_board(node_options, node);
      nodes_.push_back(node);
      sys_.push_back(e2e::read_file(node / "PCBOARD.SYS"));
    }
  }
  int level(int n) const { return static_cast<std::uint8_t>(file("USERS")[(n - 1) * 400 + 107]); }
  std::pair<int, int> stats() const {
    if (!exists("GBLSTATS.DAT")) return {0, 0};
    const std::string s = file("GBLSTATS.DAT");
    if (s.size() < 4) return {0, 0};
    auto u16 = [&](int at) {
      return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8;
    };
    return {u16(0), u16(2)};
  }

  std::vector<fs::path> nodes_;
  std::vector<std::string> sys_;  // each node's PCBOARD.SYS as made
};

// The same new user calls on six nodes at once with his threshold reached: one node
// renders the verdict, the others find it rendered; nobody meets a run-time error, and
// the outcome is counted and logged once.
TEST_F(CrashConsistencyTest, TheSameNewUserOnSeveralNodesIsDecidedOnce) {
  board(std::vector<int>(6, kAnnie), {"--ballot=ANNIE FULLER/MARY JENKINS/Y"});
  std::vector<DoorRun> runs(nodes_.size());
  std::vector<std::thread> calls;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    calls.emplace_back([&, i] {
      RunOptions o;
      // Enter at the counts' pause; a node that starts after the acceptance finds a voter
      // at the menu, who quits.
      o.input = "\rQ\rY";
      o.timeout_s = 60;
      runs[i] = door({"PORCHLT.CNF", nodes_[i].string()}, o);
    });
  }
  for (std::thread& t : calls) t.join();
  for (const DoorRun& r : runs) {
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("Runtime error"), std::string::npos) << r.out;
  }
  EXPECT_EQ(stats(), std::make_pair(1, 0));
  EXPECT_EQ(e2e::count(file("PORCHLT.LOG"), " voted in! -> "), 1) << file("PORCHLT.LOG");
  EXPECT_EQ(level(kAnnie), kAccepted);
  EXPECT_FALSE(exists("ANNIEFUL.DAT"));
}

// A door started with keys typed at once, killed with SIGKILL after `delay_us`.  Other
// threads fork at the same moment, so the child only calls what is safe after a fork: its
// arguments and environment are made before it.
void run_and_kill(const fs::path& dir, const std::string& door,
                  const std::vector<std::string>& args, const std::string& keys,
                  int delay_us) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (entry.rfind("PORCHLIGHT_DRIVE_", 0) == 0 || entry.rfind("PORCHLIGHT_LOCAL_TTY=", 0) == 0 ||
        entry.rfind("PRODEBUG=", 0) == 0 || entry.rfind("COMSPEC=", 0) == 0 ||
        entry.rfind("PCB-G=", 0) == 0)
      continue;
    env.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {door};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string where = dir.string();

  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(where.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  signal(SIGPIPE, SIG_IGN);
  ssize_t w = write(in[1], keys.data(), keys.size());
  (void)w;
  usleep(static_cast<useconds_t>(delay_us));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(in[1]);
}

TEST_F(CrashConsistencyTest, DoorsKilledAtRandomInstantsLeaveConsistentFiles) {
  const char* rounds_text = std::getenv("CRASH_ROUNDS");
  const int rounds = rounds_text ? std::atoi(rounds_text) : 6;
  const char* delay_text = std::getenv("CRASH_MAX_DELAY_MS");
  const unsigned max_delay_ms = delay_text ? static_cast<unsigned>(std::atoi(delay_text)) : 400;
  const char* seed_text = std::getenv("CRASH_SEED");
  std::mt19937 random(seed_text ? static_cast<unsigned>(std::atoi(seed_text)) : 1992u);
  const fs::path root = dir_;
  // Voters vote on each new user and comment; new users look at their status, which with
  // one vote needed renders their verdict.
  const std::vector<int> callers = {kMary, kRay, kGina, kDave, kAnnie, kBob, kWalt, kAnnie};
  const std::string voter_keys =
      "V\r1\rYNY\rYa comment from a voter on the first user, long enough to tear\r"
      "V\r2\rYNN\rYanother comment, on the second user, just as long as the first\r"
      "V\r3\rYNY\rY\rQ\rY";
  const std::vector<int> new_users = {kAnnie, kBob, kWalt};
  int rounds_with_verdicts = 0;
  int rounds_with_uncounted_levels = 0;  // killed after the record, before the count
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    dir_ = root / ("R" + std::to_string(round));
    fs::create_directory(dir_);
    board(callers, {"--ballot=ANNIE FULLER/MARY JENKINS/Y", "--ballot=BOB KRAMER/RAY TORRES/N",
                    "--comment=ANNIE FULLER/seen at the meeting", "--stats=40/7"});
    std::vector<std::thread> doors;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      const bool voter =
          callers[i] == kMary || callers[i] == kRay || callers[i] == kGina || callers[i] == kDave;
      const int delay = static_cast<int>(random() % (max_delay_ms * 1000));
      doors.emplace_back([this, i, voter, delay, &voter_keys] {
        run_and_kill(dir_, door_, {"PORCHLT.CNF", nodes_[i].string()},
                     voter ? voter_keys : std::string("\r"), delay);
      });
    }
    for (std::thread& t : doors) t.join();

    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
      if (ext == ".DAT" && name != "GBLSTATS.DAT" && name != "PCBOARD.DAT") {
        EXPECT_EQ(fs::file_size(entry.path()) % 257, 0u) << name;
      }
      if (ext == ".CMT") {
        const std::string text = file(name);
        EXPECT_TRUE(text.empty() || text.substr(text.size() - 2) == "\r\n") << name;
      }
    }
    if (exists("PORCHLT.LOG")) {
      const std::string log = file("PORCHLT.LOG");
      EXPECT_TRUE(log.empty() || log.substr(log.size() - 2) == "\r\n");
    }
    // Every outcome counted is one whose level is in USERS.
    int accepted = 0, denied = 0;
    for (int n : new_users) {
      accepted += level(n) == kAccepted;
      denied += level(n) == kDenied;
    }
    const auto [granted, refused] = stats();
    if (granted + refused > 47) ++rounds_with_verdicts;
    if (accepted + denied > granted + refused - 47) ++rounds_with_uncounted_levels;
    EXPECT_LE(granted - 40, accepted);
    EXPECT_LE(refused - 7, denied);
    EXPECT_GE(granted, 40);
    EXPECT_GE(refused, 7);
    for (int n : new_users) {
      const int l = level(n);
      EXPECT_TRUE(l == kNewLevel || l == kAccepted || l == kDenied) << n << ": " << l;
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      EXPECT_EQ(e2e::read_file(nodes_[i] / "PCBOARD.SYS").size(), sys_[i].size()) << i;
    }
  }
  dir_ = root;
  // The kills must fall around verdicts for the checks above to mean anything.
  EXPECT_GT(rounds_with_verdicts, 0);
  std::printf("%d rounds: verdicts counted in %d, a level written but not counted in %d\n",
              rounds, rounds_with_verdicts, rounds_with_uncounted_levels);
}

}  // namespace
