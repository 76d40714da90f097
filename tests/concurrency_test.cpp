// Several nodes at one moment: processes voting, commenting, counting outcomes and logging
// on the same new users at once.  Afterwards every ballot file holds one whole record per
// voter, every comment and log line is whole, and GBLSTATS.DAT counted every outcome.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/dos_files.h"
#include "board/session.h"
#include "platform/files.h"
#include "voting/activity_log.h"
#include "voting/ballots.h"
#include "voting/config.h"
#include "voting/stats.h"

namespace {

// Must stay even: even nodes count one outcome and odd nodes the other, and the test expects
// kNodes / 2 * kRounds of each.
constexpr int kNodes = 8;
constexpr int kRounds = 40;
const char* const kNewUsers[] = {"NEW USER", "OTHER NEWBIE"};

std::string voter(int node) { return "VOTER NUMBER " + std::to_string(node); }
// The node and round make each text unique, so a lost or doubled comment shows up when the sorted
// lists are compared.
std::string comment(int node, int round) {
  // Long enough that a torn write would show; at most 75 characters.
  return "comment from " + voter(node) + " round " + std::to_string(round) +
         " ......................";
}
// Same parity as the vote in run_node, taken at the last round, kRounds - 1 = 39: node 0 gives 39,
// a nay; node 1 gives 40, a yea. Change both together.
bool final_vote(int node) { return (node + kRounds - 1) % 2 == 0; }

// One node's work; returns its exit code.
int run_node(int node, int start_fd) {
  char go;
  // Blocks until the last write end of the pipe is closed, then returns 0 for end of file. A byte
  // read or an error ends the node with code 2, which fails the parent's check.
  if (read(start_fd, &go, 1) != 0) return 2;  // every node starts when the pipe closes
  board::reset_dos_files();
  board::reset_session();
  board::session().caller_name = voter(node);
  voting::reset_voting_config();
  voting::voting_config().log_path = "ACTIVITY.LOG";
  for (int round = 0; round < kRounds; ++round) {
    for (const char* user : kNewUsers) {
      // The vote flips each round, so a voter keeps changing his own ballot; 40 rounds must still
      // leave one record for him.
      voting::record_vote(user, (node + round) % 2 == 0);
      voting::add_comment(user, comment(node, round));
    }
    voting::count_verdict(node % 2 == 0);
    voting::log_activity(voter(node) + " lost the polls! -> " + std::to_string(round) + ":0");
  }
  return 0;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits at CR LF and drops the line ends. Text left after the last CR LF clears *whole and is not
// returned; empty text gives no lines and counts as whole.
std::vector<std::string> crlf_lines(const std::string& text, bool* whole) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  *whole = true;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      *whole = false;
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::make_temp_directory();
    ASSERT_FALSE(dir_.empty());
    previous_ = std::filesystem::current_path();
    // Forked nodes inherit this directory, so their relative file names, such as ACTIVITY.LOG,
    // meet in the same place.
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  std::filesystem::path previous_;
};

TEST_F(ConcurrencyTest, NodesVotingCommentingAndCountingAtOnceLoseNothing) {
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      // _exit keeps the child from returning into the test framework, where TearDown would delete
      // the directory the other nodes are using.
      _exit(run_node(node, start[0]));
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]);  // all nodes go
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  for (const char* user : kNewUsers) {
    // One whole record per voter, with his last vote.
    std::string ballots = slurp(dir_ + "/" + voting::ballot_file_name(user).str());
    // A lost ballot would make the file shorter and a second ballot for the same voter longer.
    ASSERT_EQ(ballots.size(), static_cast<std::size_t>(kNodes * voting::kBallotRecordSize)) << user;
    std::map<std::string, int> seen;
    for (std::size_t at = 0; at < ballots.size(); at += voting::kBallotRecordSize) {
      // The name follows its length byte; the cast keeps a length above 127 from turning negative.
      std::string name = ballots.substr(at + 1, static_cast<unsigned char>(ballots[at]));
      ++seen[name];
      int node = std::stoi(name.substr(std::string("VOTER NUMBER ").size()));
      EXPECT_EQ(ballots[at + voting::kBallotVoteOffset] != 0, final_vote(node)) << name;
      // First byte after the name: "VOTER NUMBER 3" has 14 characters, so its padding starts at at
      // + 15 and runs up to the vote.
      std::size_t tail = at + 1 + name.size();
      EXPECT_EQ(ballots.substr(tail, at + voting::kBallotVoteOffset - tail),
                std::string(at + voting::kBallotVoteOffset - tail, '\0'))
          << "bytes beyond the name are zeros";
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kNodes));
    for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;

    // Every comment line whole, each exactly once.
    bool whole = false;
    std::vector<std::string> lines =
        crlf_lines(slurp(dir_ + "/" + voting::comment_file_name(user).str()), &whole);
    EXPECT_TRUE(whole);
    std::vector<std::string> want;
    for (int node = 0; node < kNodes; ++node)
      for (int round = 0; round < kRounds; ++round) want.push_back(comment(node, round));
    // Nodes append in whatever order they are scheduled, so both sides are sorted and just the
    // contents compared.
    std::sort(lines.begin(), lines.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines, want) << user;
  }

  // Every outcome counted.
  std::string stats = slurp(dir_ + "/GBLSTATS.DAT");
  ASSERT_EQ(stats.size(), 4u);
  // Low byte first: 160 is stored as A0 00.
  auto u16 = [&](int at) {
    return static_cast<unsigned char>(stats[at]) | static_cast<unsigned char>(stats[at + 1]) << 8;
  };
  // Four nodes times 40 rounds gives 160 of each outcome; an update lost between two nodes would
  // leave less.
  EXPECT_EQ(u16(0), kNodes / 2 * kRounds);
  EXPECT_EQ(u16(2), kNodes / 2 * kRounds);

  // The log begins once, then holds every line whole.
  bool whole = false;
  std::vector<std::string> log = crlf_lines(slurp(dir_ + "/ACTIVITY.LOG"), &whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(log.size(), static_cast<std::size_t>(1 + kNodes * kRounds));
  EXPECT_EQ(log[0], voting::kNewLogLine);
  // Nodes that found no log at the same moment could each write the opening line; it must appear
  // once.
  EXPECT_EQ(std::count(log.begin(), log.end(), std::string(voting::kNewLogLine)), 1);
  for (std::size_t i = 1; i < log.size(); ++i)
    EXPECT_EQ(log[i].rfind("VOTER NUMBER ", 0), 0u) << log[i];
}

}  // namespace
