// porchlight-bridge with a TCP stand-in for the board's serial port (no emulator): a UTF-8
// caller through the board and the door, the bridge under inetd, and a node whose emulator
// connects to the bridge.
#include <string>

#include "bridge_run.h"
#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using bridge_e2e::eventually;
using bridge_e2e::Process;
using bridge_e2e::StandInPort;
using bridge_e2e::TelnetCaller;

class BridgeStandInTest : public e2e::BoardTest {
 protected:
  void SetUp() override {
    e2e::BoardTest::SetUp();
    bridge_ = (fs::path(door_).parent_path() / "porchlight-bridge").string();
    fs::create_directory(dir_ / "REQ");
  }
  void bridge(const std::string& node) {
    ASSERT_TRUE(proc_.start({bridge_, "--listen", "127.0.0.1:0", "--node", node, "--requests",
                             (dir_ / "REQ").string(), "--door-dir", dir_.string()},
                            {}, dir_));
    const std::string mark = "taking calls on port ";
    ASSERT_TRUE(eventually([&] { return proc_.logged(mark); })) << proc_.log();
    port_ = std::stoi(proc_.log().substr(proc_.log().find(mark) + mark.size()));
  }
  std::string bridge_;
  Process proc_;
  int port_ = 0;
};

// A caller whose terminal calls for UTF-8: the board's CP437 reaches him as UTF-8, his
// typing reaches the board as CP437, and the door speaks UTF-8 to him too.
TEST_F(BridgeStandInTest, AUtf8CallerThroughTheBoardAndTheDoor) {
  make_board({"--connect=38400", "--graphics=N"});
  StandInPort board;
  const int board_port = board.listen_here();
  bridge("1=tcp:127.0.0.1:" + std::to_string(board_port));
  TelnetCaller c("xterm-256color");
  ASSERT_TRUE(c.call(port_));
  ASSERT_TRUE(board.accept_call());
  board.send_text("\xb3 THE BOARD \xdb\xff\r\n");
  ASSERT_TRUE(c.wait_for("\xe2\x94\x82 THE BOARD \xe2\x96\x88\xc2\xa0\r\n")) << c.text();
  c.type("\xc3\xa9t\xc3\xa9\r");
  ASSERT_TRUE(board.wait_for("\x82t\x82\r")) << board.got();

  e2e::write_file(dir_ / "REQ/DOOR.1", "PORCHLT.CNF .\r\n");
  ASSERT_TRUE(c.wait_for("[?/help]: ")) << c.text() << proc_.log();
  c.type("V\r");
  ASSERT_TRUE(c.wait_for("Vote on whom? [Abort] => ")) << c.text();
  EXPECT_NE(c.text().find("\xe2\x94\x82   1 \xe2\x94\x82 WALT EMERSON"), std::string::npos)
      << c.text();
  // The client turned its terminal type off before the door and on again for it, so the
  // door heard it too.
  EXPECT_EQ(c.terminal_type_requests(), 2);
  c.type("\r");
  ASSERT_TRUE(c.wait_for("[?/help]: ")) << c.text();
  c.type("Q\rY");
  ASSERT_TRUE(eventually([&] { return !fs::exists(dir_ / "REQ/DOOR.1"); })) << proc_.log();
  board.send_text("BACK\r\n");
  ASSERT_TRUE(c.wait_for("BACK\r\n")) << c.text();
  EXPECT_EQ(board.got().find("Q"), std::string::npos);  // the door's keys stayed the door's
  c.hang_up();
  EXPECT_TRUE(board.wait_for_close());
  EXPECT_TRUE(proc_.logged("node 1: the caller hung up; the board's carrier is dropped"));
}

// Under inetd the call is standard input and output, and the bridge ends with it.
TEST_F(BridgeStandInTest, InetdTakesOneCallOnStandardInputAndEndsWithIt) {
  StandInPort board;
  const int board_port = board.listen_here();
  StandInPort front;  // what inetd would be: it takes the caller and hands him on
  const int front_port = front.listen_here();
  TelnetCaller c;
  ASSERT_TRUE(c.call(front_port));
  // The caller's connection as the bridge's standard input and output.
  ASSERT_TRUE(front.accept_call());
  const int conn = front.take_connection();
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(conn, 0);
    dup2(conn, 1);
    dup2(err[1], 2);
    execl(bridge_.c_str(), bridge_.c_str(), "--inetd", "--node",
          ("1=tcp:127.0.0.1:" + std::to_string(board_port)).c_str(), "--requests",
          (dir_ / "REQ").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(conn);
  close(err[1]);
  ASSERT_TRUE(board.accept_call());
  board.send_text("HELLO FROM THE BOARD\r\n");
  EXPECT_TRUE(c.wait_for("HELLO FROM THE BOARD\r\n")) << c.text();
  c.type("hi\r");
  EXPECT_TRUE(board.wait_for("hi\r"));
  c.hang_up();
  EXPECT_TRUE(board.wait_for_close());
  int status = -1;
  ASSERT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(err[0]);
}

// A node whose emulator connects to the bridge: calls wait for it (until then the board is
// busy), and the end of a call closes its connection, which it makes again.
TEST_F(BridgeStandInTest, AListenNodeTakesCallsOnceItsEmulatorIsConnected) {
  const int node_port = bridge_e2e::free_port();
  bridge("1=listen:127.0.0.1:" + std::to_string(node_port));
  TelnetCaller early;
  ASSERT_TRUE(early.call(port_));
  EXPECT_TRUE(early.wait_for_close());
  EXPECT_EQ(early.text(), "Every line of this board is busy; please call again later.\r\n");

  StandInPort emulator;
  ASSERT_TRUE(emulator.connect_to(node_port));
  ASSERT_TRUE(eventually([&] { return proc_.logged("node 1: the board's port connected"); }));
  TelnetCaller c;
  ASSERT_TRUE(c.call(port_));
  ASSERT_TRUE(eventually([&] { return proc_.logged("node 1: call from"); }));
  emulator.send_text("RING\r\nCONNECT 57600\r\n");
  ASSERT_TRUE(c.wait_for("CONNECT 57600\r\n")) << c.text();
  c.type("x");
  ASSERT_TRUE(emulator.wait_for("x"));
  c.hang_up();
  EXPECT_TRUE(emulator.wait_for_close());
}

// A request file that is a symbolic link is removed unread, whatever it points at; the
// file it names is left as it was and no door runs.
TEST_F(BridgeStandInTest, ARequestThatIsALinkIsRemovedUnread) {
  StandInPort board;
  bridge("1=tcp:127.0.0.1:" + std::to_string(board.listen_here()));
  e2e::write_file(dir_ / "SECRET", "PORCHLT.CNF .\r\n");
  fs::create_symlink(dir_ / "SECRET", dir_ / "REQ/DOOR.1");
  ASSERT_TRUE(eventually([&] { return !fs::is_symlink(dir_ / "REQ/DOOR.1"); })) << proc_.log();
  EXPECT_EQ(e2e::read_file(dir_ / "SECRET"), "PORCHLT.CNF .\r\n");
  EXPECT_TRUE(proc_.logged("node 1: request DOOR.1 refused (a symbolic link) and removed"))
      << proc_.log();
  EXPECT_FALSE(proc_.logged("door started"));
}

}  // namespace
