// The built door against what ends a call or a write from outside: hang-up signals logged
// as the carrier loss they are, and a file-size limit met as a failed write rather than a
// kill, which leaves no part of a line behind.
#include <signal.h>

#include <string>
#include <vector>

#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::DoorRun;
using e2e::RunOptions;
using e2e::Step;

class HardeningE2eTest : public e2e::BoardTest {
 protected:
  // The door under a file-size limit of 2 blocks (1 KB), typed `input`; the sysop at his
  // console ends the fatal path's pause with a key.
  DoorRun door_under_file_limit(const std::string& input) {
    RunOptions o;
    o.input = input;
    o.sysop_console = true;
    o.sysop_after = "(Enter):";
    o.sysop_keys = "\r";
    o.timeout_s = 40;
    return e2e::run_in(dir_, "/bin/sh", {"-c", "ulimit -f 2 && exec \"$0\" PORCHLT.CNF .", door_},
                       o);
  }
  void board(std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--connect=38400", "--graphics=N"});
    make_board(options);
  }
  // The caller log's lines without their date and time, which differ from run to run.
  std::vector<std::string> caller_log_texts() const {
    std::vector<std::string> out;
    if (!exists("CALLER")) return out;
    const std::string log = file("CALLER");
    std::size_t at = 0;
    while (at < log.size()) {
      std::size_t end = log.find("\r\n", at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      const std::size_t paren = line.find(") ");
      if (line.size() > 8 && line[2] == '-' && paren != std::string::npos)
        line = line.substr(paren + 2);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out.push_back(line);
      at = end + 2;
    }
    return out;
  }
};

// SIGHUP and SIGTERM end the call as a dropped line does, with the same caller-log lines:
// "Carrier Lost ..." first, then the minutes and "Off Abnormally".
TEST_F(HardeningE2eTest, HangUpSignalsAreLoggedAsCarrierLoss) {
  struct Case {
    const char* name;
    Step end;
  } cases[] = {
      {"line-closed", {"?/help]: ", "", true}},
      {"sighup", {"?/help]: ", "", false, SIGHUP}},
      {"sigterm", {"?/help]: ", "", false, SIGTERM}},
  };
  const fs::path root = dir_;
  std::vector<std::vector<std::string>> logs;
  for (const Case& c : cases) {
    dir_ = root / c.name;
    fs::create_directory(dir_);
    board();
    RunOptions o;
    o.steps = {c.end};
    o.timeout_s = 20;
    DoorRun r = door({"PORCHLT.CNF", "."}, o);
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_EQ(r.exit_code, 0) << c.name << r.out;
    logs.push_back(caller_log_texts());
    std::vector<std::string>& log = logs.back();
    ASSERT_GE(log.size(), 3u) << c.name;
    EXPECT_EQ(log[0], "      Carrier Lost ...") << c.name;
    EXPECT_EQ(log[1].substr(0, 20), "      Minutes Used: ") << c.name;
    EXPECT_NE(log[2].find(" Off Abnormally"), std::string::npos) << c.name;
    // The minutes depend on where in a clock minute each call fell; the lines are compared
    // without them.
    log[1].resize(20);
  }
  EXPECT_EQ(logs[1], logs[0]);
  EXPECT_EQ(logs[2], logs[0]);
  dir_ = root;
}

// A file-size limit (ulimit -f) on the door: the ballot write that would cross it fails
// like any failed write, through the fatal path, and nothing of PCBoard's is written back.
TEST_F(HardeningE2eTest, AFileSizeLimitIsAFailedWriteNotAKill) {
  std::vector<std::string> options;
  for (char voter = 'A'; voter < 'K'; ++voter)
    options.push_back(std::string("--ballot=WALT EMERSON/VOTER ") + voter + "/Y");
  board(options);
  const std::string ballots = file("WALTEMER.DAT");
  ASSERT_EQ(ballots.size(), 2570u);  // beyond the limit
  const std::string users = file("USERS");
  const std::string sys = file("PCBOARD.SYS");
  DoorRun r = door_under_file_limit("V\r1\rYNY\r");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 99) << "ended by the fatal path, not by SIGXFSZ\n" << r.out;
  EXPECT_EQ(file("WALTEMER.DAT"), ballots);
  EXPECT_EQ(file("USERS"), users);
  EXPECT_EQ(file("PCBOARD.SYS"), sys);
}

// A comment that would cross the file-size limit is cut short by the host: the door takes
// the part written back, so the comment file ends as it did, on a whole line, and the next
// voter's comment cannot run on from a cut one.
TEST_F(HardeningE2eTest, ACommentCutByAFileSizeLimitLeavesTheFileAsItWas) {
  board({"--ballot=WALT EMERSON/VOTER A/Y"});
  std::string comments;
  // 987 bytes: the comment's 49 would end 12 bytes beyond the limit's 1024.
  while (comments.size() < 980) comments += "an earlier voter's comment, a line of its own\r\n";
  e2e::write_file(dir_ / "WALTEMER.CMT", comments);
  // Vote on him? Yes; his info? No; the comments? No; Yea; then a comment.
  DoorRun r =
      door_under_file_limit("V\r1\rYNNY\rYthis comment would cross the limit of the file\r");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 99) << r.out;
  EXPECT_NE(r.out.find("this comment would cross"), std::string::npos) << r.out;
  EXPECT_EQ(file("WALTEMER.CMT"), comments);
}

}  // namespace
