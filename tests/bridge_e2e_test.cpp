// porchlight-bridge in front of a real board stand-in: Debian's DOSBox run headless, its soft
// modem on COM1 over TCP, and a DOS batch file as the board (it answers the call, writes to
// COM1, asks for the door through the request directory and waits with RESCAN, as a board's
// door batch file does).  A telnet caller over loopback TCP calls the bridge.
#include <string>
#include <vector>

#include "bridge_run.h"
#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using bridge_e2e::eventually;
using bridge_e2e::Process;
using bridge_e2e::TelnetCaller;

// DOS batch text with CR LF line ends.
std::string dos_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

class BridgeE2eTest : public e2e::BoardTest {
 protected:
  void SetUp() override {
    e2e::BoardTest::SetUp();
    bridge_ = (fs::path(door_).parent_path() / "porchlight-bridge").string();
    fs::create_directory(dir_ / "BRIDGE");
    fs::create_directory(dir_ / "PCB");
    make_board({"--connect=38400", "--graphics=N"}, dir_ / "PCB");
    // The modem's result lines come in through COM1 and are run as a batch file: the
    // board's wait for a call is the line "CONNECT 57600" running CONNECT.BAT, and its
    // carrier watch is "NO CARRIER" running NO.BAT.
    e2e::write_file(dir_ / "CONNECT.BAT", dos_lines({"@echo off", "echo %1> C:\\ONLINE%NODE%"}));
    e2e::write_file(dir_ / "NO.BAT", dos_lines({"@echo off", "echo %1> C:\\HUNGUP%NODE%"}));
  }
  void TearDown() override {
    bridge_proc_.stop();
    for (auto& d : dosbox_) d->stop();
    e2e::BoardTest::TearDown();
  }

  // Node n's board: answers, greets, asks for the door with `request`, and once the door is
  // over says it is back and waits for the caller to go.  With `call` false it asks for the
  // door at once, without waiting for a call.
  void board(int n, const std::string& request, bool call = true) {
    const std::string node = std::to_string(n);
    std::vector<std::string> b = {"@echo off", "set NODE=" + node, "echo ATS0=1> COM1"};
    if (call) {
      b.insert(b.end(),
               {":ring", "copy COM1 C:\\IN" + node + ".BAT > NUL", "call C:\\IN" + node + ".BAT",
                "if not exist C:\\ONLINE" + node + " goto ring",
                "echo WELCOME TO NODE " + node + "> COM1"});
    }
    b.insert(b.end(), {"echo " + request + "> C:\\BRIDGE\\DOOR." + node, ":wait", "rescan > NUL",
                       "if exist C:\\BRIDGE\\DOOR." + node + " goto wait",
                       "echo BACK AT THE BOARD ON NODE " + node + "> COM1"});
    if (call) {
      b.insert(b.end(),
               {":online", "copy COM1 C:\\IN" + node + ".BAT > NUL", "call C:\\IN" + node + ".BAT",
                "if not exist C:\\HUNGUP" + node + " goto online"});
    }
    b.push_back("echo done> C:\\DONE" + node);
    e2e::write_file(dir_ / ("BOARD" + node + ".BAT"), dos_lines(b));
    const int port = bridge_e2e::free_port();
    ports_.push_back(port);
    const std::string conf = (dir_ / ("dosbox" + node + ".conf")).string();
    e2e::write_file(conf,
                    "[sdl]\nnosound=true\n[dosbox]\nmemsize=4\n[cpu]\ncycles=fixed 10000\n"
                    "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n"
                    "disney=false\n[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
                    "[midi]\nmpu401=none\n[serial]\nserial1=modem listenport:" +
                        std::to_string(port) + "\nserial2=disabled\n[autoexec]\nmount c " +
                        dir_.string() + "\nc:\ncall BOARD" + node + ".BAT\nexit\n");
    dosbox_.push_back(std::make_unique<Process>());
    ASSERT_TRUE(dosbox_.back()->start(
        {"dosbox", "-conf", conf, "-noconsole"},
        {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + dir_.string()}, dir_,
        dir_ / ("dosbox" + node + ".log")));
    // The modem takes calls once DOSBox has set it up.
    ASSERT_TRUE(eventually([&] { return bridge_e2e::listening(port); }, 30))
        << dosbox_.back()->log();
  }

  // The bridge with a node for each board started; its port for callers is read from its log.
  void bridge() {
    std::vector<std::string> argv = {bridge_,
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--requests",
                                     (dir_ / "BRIDGE").string(),
                                     "--door-dir",
                                     (dir_ / "PCB").string()};
    for (std::size_t i = 0; i < ports_.size(); ++i)
      argv.insert(argv.end(), {"--node", std::to_string(i + 1) +
                                             "=tcp:127.0.0.1:" + std::to_string(ports_[i])});
    ASSERT_TRUE(bridge_proc_.start(argv, {"PORCHLIGHT_DRIVE_C=" + dir_.string()}, dir_));
    const std::string mark = "taking calls on port ";
    ASSERT_TRUE(eventually([&] { return bridge_proc_.logged(mark); })) << bridge_proc_.log();
    const std::string& log = bridge_proc_.log();
    port_ = std::stoi(log.substr(log.find(mark) + mark.size()));
  }

  void call(TelnetCaller& c) { ASSERT_TRUE(c.call(port_)) << "no bridge on " << port_; }

  // The voter's whole visit to the door: the list, a Yea on WALT EMERSON, no comment, quit.
  void vote(TelnetCaller& c) {
    ASSERT_TRUE(c.wait_for("[?/help]: ")) << c.text();
    c.type("V\r");
    ASSERT_TRUE(c.wait_for("Vote on whom? [Abort] => ")) << c.text();
    c.type("1\rYNY\rN");
    ASSERT_TRUE(c.wait_for("[?/help]: ")) << c.text();
    c.type("Q\rY");
  }

  bool exists_now(const std::string& name) const { return fs::exists(dir_ / name); }

  std::string bridge_;
  Process bridge_proc_;
  std::vector<std::unique_ptr<Process>> dosbox_;
  std::vector<int> ports_;
  int port_ = 0;
};

// The whole road: the board's text, the door through the board's batch file, a vote whose
// ballot lands in the board's directory, the board again, and its carrier dropped when the
// caller goes.
TEST_F(BridgeE2eTest, CallerVotesThroughTheDoorAndReturnsToTheBoard) {
  board(1, "PORCHLT.CNF C:\\PCB");
  bridge();
  TelnetCaller c;
  call(c);
  ASSERT_TRUE(c.wait_for("WELCOME TO NODE 1\r\n")) << c.text();
  vote(c);
  ASSERT_TRUE(c.wait_for("BACK AT THE BOARD ON NODE 1\r\n")) << c.text() << bridge_proc_.log();
  EXPECT_EQ(e2e::read_file(dir_ / "PCB/WALTEMER.DAT"), e2e::ballot("MARY JENKINS", 1));
  EXPECT_FALSE(exists_now("BRIDGE/DOOR.1"));
  // The board's screens came before the door's and after it, in that order.
  const std::string& t = c.text();
  EXPECT_LT(t.find("WELCOME TO NODE 1"), t.find("Vote on whom?"));
  EXPECT_LT(t.find("Vote on whom?"), t.find("BACK AT THE BOARD"));
  c.hang_up();
  ASSERT_TRUE(eventually([&] { return exists_now("DONE1"); })) << bridge_proc_.log();
  EXPECT_TRUE(exists_now("HUNGUP1"));  // the board saw NO CARRIER
  EXPECT_TRUE(bridge_proc_.logged("node 1: call from 127.0.0.1:"));
  EXPECT_TRUE(bridge_proc_.logged("node 1: door started"));
  EXPECT_TRUE(bridge_proc_.logged("node 1: door ended with exit code 0"));
}

// A caller who hangs up in the door: the door ends as on a lost carrier (PCBOARD.SYS blanked
// as the board expects), the request is gone, and the board sees its carrier drop.
TEST_F(BridgeE2eTest, HangUpDuringTheDoorDropsTheBoardsCarrier) {
  board(1, "PORCHLT.CNF C:\\PCB");
  bridge();
  const std::string sys = e2e::read_file(dir_ / "PCB/PCBOARD.SYS");
  TelnetCaller c;
  call(c);
  ASSERT_TRUE(c.wait_for("[?/help]: ")) << c.text();
  c.hang_up();
  ASSERT_TRUE(eventually([&] { return exists_now("DONE1"); })) << bridge_proc_.log();
  EXPECT_TRUE(exists_now("HUNGUP1"));
  EXPECT_FALSE(exists_now("BRIDGE/DOOR.1"));
  EXPECT_TRUE(bridge_proc_.logged("node 1: the caller hung up during the door"))
      << bridge_proc_.log();
  const std::string after = e2e::read_file(dir_ / "PCB/PCBOARD.SYS");
  ASSERT_EQ(after.size(), sys.size());
  EXPECT_EQ(after.substr(84, 25), std::string(25, ' '));  // the caller's name blanked
  EXPECT_NE(sys.substr(84, 25), std::string(25, ' '));
}

// Two callers on two nodes at once, each on his own board and his own door; a third finds
// the board busy and is told so in one line.
TEST_F(BridgeE2eTest, TwoCallersOnTwoNodesAndABusyBoard) {
  fs::create_directory(dir_ / "NODE2");
  make_board({"--connect=38400", "--graphics=N", "--caller=3"}, dir_ / "NODE2");
  board(1, "PORCHLT.CNF C:\\PCB");
  board(2, "PORCHLT.CNF C:\\NODE2");
  bridge();
  TelnetCaller one, two;
  call(one);
  ASSERT_TRUE(one.wait_for("WELCOME TO NODE 1")) << one.text();
  call(two);
  ASSERT_TRUE(two.wait_for("WELCOME TO NODE 2")) << two.text();

  TelnetCaller third;
  call(third);
  EXPECT_TRUE(third.wait_for_close());
  EXPECT_EQ(third.text(), "Every line of this board is busy; please call again later.\r\n");

  vote(one);
  vote(two);
  ASSERT_TRUE(one.wait_for("BACK AT THE BOARD ON NODE 1")) << one.text();
  ASSERT_TRUE(two.wait_for("BACK AT THE BOARD ON NODE 2")) << two.text();
  const std::string ballots = e2e::read_file(dir_ / "PCB/WALTEMER.DAT");
  ASSERT_EQ(ballots.size(), 2u * 257u);
  EXPECT_NE(ballots.find(e2e::ballot("MARY JENKINS", 1)), std::string::npos);
  EXPECT_TRUE(bridge_proc_.logged("turned away: every node is busy"));
}

// Parameters the door cannot work with: its usage error reaches the caller, and the board's
// batch file goes on when the door has ended.
TEST_F(BridgeE2eTest, BadParametersShowTheDoorsUsageAndTheBoardGoesOn) {
  board(1, "ONLYONE.CNF");
  bridge();
  TelnetCaller c;
  call(c);
  ASSERT_TRUE(c.wait_for("Usage:   ONLYONE CONFIG_FILE SYSTEM_DIR [LOCAL]")) << c.text();
  ASSERT_TRUE(c.wait_for("BACK AT THE BOARD ON NODE 1")) << c.text() << bridge_proc_.log();
  EXPECT_TRUE(bridge_proc_.logged("node 1: door ended with exit code 99"));
  EXPECT_FALSE(exists_now("BRIDGE/DOOR.1"));
}

// A node with no caller asks for the door: nothing runs, the request is removed so the
// board's batch file goes on, and the bridge says why.
TEST_F(BridgeE2eTest, RequestForANodeWithNoCallIsRemoved) {
  ports_.push_back(bridge_e2e::free_port());  // node 1 never called
  board(2, "PORCHLT.CNF C:\\PCB", false);
  bridge();
  ASSERT_TRUE(eventually([&] { return exists_now("DONE2"); })) << bridge_proc_.log();
  EXPECT_TRUE(bridge_proc_.logged("node 2: request DOOR.2 with no call on the node: removed"))
      << bridge_proc_.log();
  EXPECT_FALSE(bridge_proc_.logged("door started"));
}

}  // namespace
