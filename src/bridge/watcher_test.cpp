// The request-directory watch on a real directory: inotify's wake-up, the poll fallback with
// its one-interval wait for a file still being written, links and other files refused.
#include "bridge/watcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/bridge_io.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("porchlight-watch-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // Waits (at most 10 s) for inotify to wake the watch, then collects.
  std::vector<Request> woken(RequestWatcher& w, std::uint64_t now) {
    std::vector<platform::PollItem> items(1);
    items[0].fd = w.fd();
    items[0].want_read = true;
    platform::poll_items(items, 10000);
    std::vector<Request> ready;
    w.collect(now, items[0].readable, ready);
    return ready;
  }
  std::vector<Request> collect(RequestWatcher& w, std::uint64_t now) {
    std::vector<Request> ready;
    w.collect(now, false, ready);
    return ready;
  }
  fs::path dir_;
};

TEST_F(WatcherTest, InotifyWakesOnARequestAndWhatWasThereCountsAtOnce) {
  write("DOOR.1", "PORCHLT.CNF C:\\PCB\r\n");
  write("NOTES.TXT", "not a request\r\n");
  RequestWatcher w;
  w.open(dir_.string(), 0, 1000);
  ASSERT_TRUE(w.inotify());
  EXPECT_EQ(w.timeout_ms(1000), 0);  // the first look is due
  std::vector<Request> r = collect(w, 1000);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].node, 1);
  EXPECT_EQ(r[0].params, (std::vector<std::string>{"PORCHLT.CNF", "C:\\PCB"}));
  EXPECT_EQ(w.timeout_ms(1001), -1);  // from now on inotify alone wakes it

  write("door.2", "X.CNF D:\\");
  r = woken(w, 1002);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].node, 2);
  EXPECT_EQ(r[0].name, "door.2");
  EXPECT_EQ(r[0].params, (std::vector<std::string>{"X.CNF", "D:\\"}));
  EXPECT_TRUE(collect(w, 5000).empty());  // each request once
}

// The same name again once the bridge has removed the old one is a new request.
TEST_F(WatcherTest, ARequestCountsAgainAfterItIsForgotten) {
  RequestWatcher w;
  w.open(dir_.string(), 50, 0);
  collect(w, 0);
  write("DOOR.1", "A B\r\n");
  ASSERT_EQ(collect(w, 50).size(), 1u);
  fs::remove(dir_ / "DOOR.1");
  w.forget("DOOR.1");
  write("DOOR.1", "C D\r\n");
  std::vector<Request> r = collect(w, 100);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].params, (std::vector<std::string>{"C", "D"}));
}

// Without inotify a file without a line end may still be being written: it counts once it
// has kept its size for one interval.
TEST_F(WatcherTest, ThePollWaitsOneIntervalForAFileWithoutALineEnd) {
  RequestWatcher w;
  w.open(dir_.string(), 100, 0);
  EXPECT_FALSE(w.inotify());
  EXPECT_TRUE(collect(w, 0).empty());
  EXPECT_EQ(w.timeout_ms(40), 60);
  write("DOOR.3", "PORCHLT.CNF");
  EXPECT_TRUE(collect(w, 100).empty());
  EXPECT_TRUE(collect(w, 150).empty());  // not yet time to look
  std::vector<Request> r = collect(w, 200);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].params, (std::vector<std::string>{"PORCHLT.CNF"}));
}

TEST_F(WatcherTest, LinksAndOtherFilesAreRefusedUnread) {
  write("TARGET", "SECRET PARAMETERS\r\n");
  fs::create_symlink(dir_ / "TARGET", dir_ / "DOOR.1");
  fs::create_directory(dir_ / "DOOR.2");
  write("DOOR.3", std::string(300, 'A') + "\r\n");
  RequestWatcher w;
  w.open(dir_.string(), 50, 0);
  std::vector<Request> r = collect(w, 0);
  ASSERT_EQ(r.size(), 3u);
  std::sort(r.begin(), r.end(), [](const Request& a, const Request& b) { return a.node < b.node; });
  for (const Request& q : r) {
    EXPECT_TRUE(q.refused) << q.name;
    EXPECT_TRUE(q.params.empty()) << q.name;
  }
  EXPECT_EQ(r[0].error, "a symbolic link");
  EXPECT_EQ(r[1].error, "not a regular file");
  EXPECT_NE(r[2].error.find("longer than"), std::string::npos);
  EXPECT_TRUE(collect(w, 100).empty());  // refused once, not at every look
}

}  // namespace
}  // namespace bridge
