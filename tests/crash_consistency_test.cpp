// Nodes of one board running the built door at once on shared users: the same new user
// on several nodes renders his verdict once; and doors voting, commenting, rendering
// verdicts (the same candidate on two nodes) and filling in the questionnaire while a
// verdict rewrites the answers file, killed with SIGKILL at random instants, leave whole
// ballot records without a voter twice, whole comment lines and answers entries, each
// verdict counted and logged at most once and never before its level was written, a whole
// USERS and PCBOARD.SYS, and node status files that name a process gone.  CRASH_ROUNDS sets the
// number of kill rounds (tests/crash_loop.sh runs many); CRASH_MAX_DELAY_MS bounds the instant of
// the kill.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/door_directory.h"
#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::DoorRun;
using e2e::RunOptions;

// The board's standard records (mkboard).
constexpr int kDave = 1, kMary = 2, kRay = 3, kAnnie = 4, kBob = 5, kWalt = 7, kGina = 8;
constexpr int kPete = 9;  // an applicant below the new-user level (--user)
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
                  const std::vector<std::string>& args, const std::string& keys, int delay_us) {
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

// The names of the entries of a PLQ answers file, in order; false when an entry is not whole
// (every entry is "*", the name, its answers, each line ended by CR LF).
bool answers_entries(const std::string& text, std::vector<std::string>& names) {
  names.clear();
  if (text.empty()) return true;
  if (text.substr(text.size() - 2) != "\r\n" || text.rfind("*\r\n", 0) != 0) return false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (line != "*") continue;
    const std::size_t name_end = text.find("\r\n", at);
    if (name_end == std::string::npos) return false;
    names.push_back(text.substr(at, name_end - at));
  }
  return true;
}

// The process a node status file names is gone once every door has ended.
bool names_a_process_gone(const std::string& text) {
  const std::size_t at = text.find("\nPID=");
  if (at == std::string::npos) return false;
  const int pid = std::atoi(text.c_str() + at + 5);
  return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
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
  // one vote needed renders their verdict (Annie on two nodes); Pete fills in the
  // questionnaire, appending to the answers file that each verdict rewrites.
  const std::vector<int> callers = {kMary, kRay, kGina, kDave, kAnnie, kBob, kWalt, kAnnie, kPete};
  const std::vector<std::string> names = {
      "",           "DAVE HOLLOWAY", "MARY JENKINS", "RAY TORRES", "ANNIE FULLER",
      "BOB KRAMER", "LINDA PARK",    "WALT EMERSON", "GINA ROSSI", "PETE OWENS"};
  const std::string voter_keys =
      "V\r1\rYNY\rYa comment from a voter on the first user, long enough to tear\r"
      "V\r2\rYNN\rYanother comment, on the second user, just as long as the first\r"
      "V\r3\rYNY\rY\rQ\rY";
  const std::vector<int> new_users = {kAnnie, kBob, kWalt};
  int rounds_with_verdicts = 0;
  int rounds_with_uncounted_levels = 0;  // killed after the record, before the count
  int rounds_with_applicant = 0;         // the questionnaire's entry in the answers file
  int list_entries_checked = 0;          // voters' list entries naming a ballot file there
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    dir_ = root / ("R" + std::to_string(round));
    fs::create_directory(dir_);
    board(callers,
          {"--ballot=ANNIE FULLER/MARY JENKINS/Y", "--ballot=BOB KRAMER/RAY TORRES/N",
           "--comment=ANNIE FULLER/seen at the meeting", "--stats=40/7", "--user=PETE OWENS/5",
           "--remove-answers=Y", "--answers=ANNIE FULLER/Bangor|I run a board",
           "--answers=BOB KRAMER/Fresno|no", "--answers=WALT EMERSON/Reno|a friend sent me"});
    e2e::write_file(dir_ / "PORCHLT.APP", "Where do you call from? *\r\nWhy here? *\r\n");
    std::vector<std::thread> doors;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      const bool voter =
          callers[i] == kMary || callers[i] == kRay || callers[i] == kGina || callers[i] == kDave;
      const std::string keys = voter                 ? voter_keys
                               : callers[i] == kPete ? std::string("Tucson\rthe files\r\r")
                                                     : std::string("\r");
      const int delay = static_cast<int>(random() % (max_delay_ms * 1000));
      doors.emplace_back([this, i, keys, delay] {
        run_and_kill(dir_, door_, {"PORCHLT.CNF", nodes_[i].string()}, keys, delay);
      });
    }
    for (std::thread& t : doors) t.join();

    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
      if (ext == ".DAT" && name != "GBLSTATS.DAT" && name != "PCBOARD.DAT") {
        const std::string ballots = file(name);
        EXPECT_EQ(ballots.size() % 257, 0u) << name;
        std::set<std::string> voters;
        for (std::size_t at = 0; at + 257 <= ballots.size(); at += 257) {
          const std::string voter = ballots.substr(at + 1, static_cast<std::uint8_t>(ballots[at]));
          EXPECT_TRUE(voters.insert(voter).second) << name << ": two ballots of " << voter;
        }
      }
      if (ext == ".VOT") {
        // A voter's list never names a ballot file, as it is now, without his ballot in it.
        // One whose head never went out (a door killed just after making it) names nothing.
        const std::string list = file(name);
        if (list.size() < 40) continue;
        EXPECT_EQ((list.size() - 40) % 16, 0u) << name << ": whole entries";
        const std::string voter = list.substr(9, static_cast<std::uint8_t>(list[8]));
        for (std::size_t at = 40; at + 16 <= list.size(); at += 16) {
          const std::string ballot = list.substr(at, list.find('\0', at) - at).substr(0, 12);
          std::uint32_t tag = 0;
          for (int i = 3; i >= 0; --i) tag = tag << 8 | static_cast<std::uint8_t>(list[at + 12 + i]);
          struct stat st = {};
          if (tag == 0 || ::stat((dir_ / ballot).c_str(), &st) != 0 ||
              board::file_tag(st.st_ino) != tag)
            continue;
          ++list_entries_checked;
          const std::string ballots = file(ballot);
          bool found = false;
          for (std::size_t b = 0; b + 257 <= ballots.size(); b += 257)
            found = found || ballots.substr(b + 1, static_cast<std::uint8_t>(ballots[b])) == voter;
          EXPECT_TRUE(found) << name << " names " << ballot << " without " << voter << "'s ballot";
        }
      }
      if (name.rfind("PORCHLT.N", 0) == 0) {
        EXPECT_TRUE(names_a_process_gone(file(name))) << name << ": " << file(name);
      }
      if (ext == ".CMT") {
        const std::string text = file(name);
        EXPECT_TRUE(text.empty() || text.substr(text.size() - 2) == "\r\n") << name;
      }
    }
    const std::string log = exists("PORCHLT.LOG") ? file("PORCHLT.LOG") : "";
    EXPECT_TRUE(log.empty() || log.substr(log.size() - 2) == "\r\n");
    EXPECT_EQ(fs::file_size(dir_ / "USERS"), 9u * 400) << "whole records";
    std::vector<std::string> entries;
    EXPECT_TRUE(answers_entries(exists("ANSWERS.PLQ") ? file("ANSWERS.PLQ") : "", entries))
        << file("ANSWERS.PLQ");
    // Each verdict logged at most once, and only after its level was written and its
    // answers entry removed; each entry in the answers file once.
    int logged_accepted = 0, logged_denied = 0;
    for (int n : new_users) {
      const int in = e2e::count(log, names[n] + " voted in! -> ");
      const int out = e2e::count(log, names[n] + " lost the polls! -> ");
      EXPECT_LE(in + out, 1) << names[n] << "\n" << log;
      if (in > 0) {
        EXPECT_EQ(level(n), kAccepted) << names[n];
      }
      if (out > 0) {
        EXPECT_EQ(level(n), kDenied) << names[n];
      }
      if (in + out > 0) {
        EXPECT_EQ(std::count(entries.begin(), entries.end(), names[n]), 0) << names[n];
      }
      logged_accepted += in;
      logged_denied += out;
    }
    rounds_with_applicant += std::count(entries.begin(), entries.end(), names[kPete]) > 0;
    for (int n : {kAnnie, kBob, kWalt, kPete})
      EXPECT_LE(std::count(entries.begin(), entries.end(), names[n]), 1) << names[n];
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
    EXPECT_LE(logged_accepted, granted - 40);  // counted before it is logged
    EXPECT_LE(logged_denied, refused - 7);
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
  // Whether a killed voter got as far as his list is chance: the count is told, not held to.
  std::printf(
      "%d rounds: verdicts counted in %d, a level written but not counted in %d, the "
      "applicant's entry written in %d, voters' list entries checked %d\n",
      rounds, rounds_with_verdicts, rounds_with_uncounted_levels, rounds_with_applicant,
      list_entries_checked);
}

}  // namespace
