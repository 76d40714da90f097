// The sysop's console on the fakes: every mapped key typed on the fake keyboard and what it
// changes (the caller file's time and flag fields, the caller log, USERS, the chat with its
// frozen time and no keyboard time-out), the status bar's cells after each refresh, keys
// held back while a choice waits, and the node status file, also under eight writers at once.
#include "board/sysop_console.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "board/logoff.h"
#include "board/startup.h"
#include "console/caller_line_fixture.h"  // first: brings in GoogleTest
#include "console/macros.h"
#include "console/output.h"
#include "platform/fake/fake_processes.h"
#include "platform/process.h"
#include "voting/widgets.h"

namespace board {
namespace {

using console::console_state;
namespace co = caller_offset;

constexpr std::uint8_t kF5 = 0x3F;
constexpr std::uint8_t kAltX = 0x2D;

class SysopConsoleTest : public console::CallerLineTest {
 protected:
  void SetUp() override {
    CallerLineTest::SetUp();
    reset_sysop_console();
    install_sysop_console("Porchlight");
    SessionState& s = session();
    s.door_name = "PORCHLT";  // the name start-up takes from the configuration file
    s.connect_speed = "14400";
    caller_record().put_field(user_offset::kName, 25, "JOHN DOE");
    caller_record().put_field(user_offset::kCity, 24, "ANYTOWN, USA");
    caller_record().bytes[user_offset::kSecurity] = 20;
    caller_record_as_read() = caller_record();  // as start-up leaves it after the read
    CallerInfo& info = caller_info();
    info.put_u16(co::kRecordNumber, 2);
    info.put_field(co::kDisplay, 2, "-1");
    info.put_field(co::kPrinter, 2, " 0");
    info.put_field(co::kLogonTime, 5, "00:00");
    BoardConfig& bc = board_config();
    bc.caller_log_path = "CALLER";
    bc.users_path = "USERS";
    bc.node_id = "2";
    // USERS: the sysop, then the caller at level 20.
    std::string users(2 * UserRecord::kSize, ' ');
    users[UserRecord::kSize + user_offset::kSecurity] = 20;
    files.write_file("USERS", users);
  }
  void TearDown() override {
    remove_node_status();
    reset_sysop_console();
    CallerLineTest::TearDown();
  }

  // One key wait with a sysop key waiting on the keyboard.
  std::uint8_t press(std::uint8_t scan) {
    keyboard.press_extended(scan);
    return console::get_key();
  }
  std::string row(int n) { return platform::screen().row_text(n); }
  std::string caller_log() { return files.has_file("CALLER") ? files.read_file("CALLER") : ""; }
  static std::string padded(std::string text) {
    text.resize(62, ' ');
    return text + "\r\n";
  }

  platform::ScopedFakeProcesses processes;
  static std::string macro(std::string_view text) {
    console::Text t(text);
    console::expand_macros(t);
    return t.str();
  }
};

// ---------------------------------------------------------------------------------------
// The status bar

TEST_F(SysopConsoleTest, BarShowsTheCallerInTheBottomRowsAndNothingReachesHim) {
  line::ansi_screen_filter("Hello");
  console_place_bar();
  platform::Screen& scr = platform::screen();
  EXPECT_EQ(scr.window_bottom(), 23);
  // The caller's text and cursor stay where they were.
  EXPECT_EQ(row(1), "Hello");
  EXPECT_EQ(scr.where_x(), 6);
  EXPECT_EQ(scr.where_y(), 1);
  const std::string first = row(24);
  for (const char* shown :
       {" JOHN DOE, ANYTOWN, USA", "Sec 20", "Node 2", "14400", "Used 0", "Left 120", "Porchlight"})
    EXPECT_NE(first.find(shown), std::string::npos) << shown << " in " << first;
  EXPECT_NE(row(25).find("Printer Off  Local display On"), std::string::npos) << row(25);
  // Both rows are in bar colours to the last column.
  for (int r : {24, 25})
    for (int c : {1, 40, 80}) EXPECT_EQ(scr.cell(c, r).attr, 0x70) << c << "," << r;
  EXPECT_EQ(serial.sent, "");
  EXPECT_EQ(video.passed_through, "Hello");

  // Text that reaches the window's bottom scrolls above the bar, never into it.
  for (int i = 0; i < 30; ++i) line::ansi_screen_filter("line\r\n");
  EXPECT_NE(row(24).find("JOHN DOE"), std::string::npos);
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(row(22), "line");

  // A long name and city give way to the facts, one blank before them.
  caller_record().put_field(user_offset::kCity, 24, "SOUTH SAN FRANCISCO, CALIF");
  session().caller_name = "BARTHOLOMEW FITZGERALD JR";
  refresh_status_bar();
  EXPECT_EQ(row(24).substr(0, 34), " BARTHOLOMEW FITZGERALD JR, Sec 20") << row(24);
}

TEST_F(SysopConsoleTest, BarFollowsTheTimeAndTheLevel) {
  console_place_bar();
  clock.advance_ms(7 * 60 * 1000);
  session().caller_security = 5;
  refresh_status_bar();
  EXPECT_NE(row(24).find("Sec 5  Node 2  14400  Used 7  Left 113"), std::string::npos) << row(24);
  // The key wait refreshes it by itself at its warning seconds.
  clock.advance_ms(2 * 60 * 1000);
  int waits = 0;
  idle.on_wait = [&](int) {
    if (++waits == 3) serial.inject("x");
  };
  EXPECT_EQ(console::get_key(), 'x');
  EXPECT_NE(row(24).find("Used 9  Left 111"), std::string::npos) << row(24);
}

TEST_F(SysopConsoleTest, HelpKeyStepsThePagesAndTheBarKeyHidesIt) {
  console_place_bar();
  const std::string pages[] = {"Printer Off", "F2 Bar  F3 Printer", "Alt-H Hang up", "Printer Off"};
  EXPECT_NE(row(25).find(pages[0]), std::string::npos);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(press(sysop_key::kHelp), console::kKeyNothing);
    EXPECT_NE(row(25).find(pages[i]), std::string::npos) << i << ": " << row(25);
  }
  EXPECT_EQ(press(sysop_key::kBar), console::kKeyNothing);
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(platform::screen().window_bottom(), 25);
  // F1 brings the bar back on its first page of keys.
  press(sysop_key::kHelp);
  EXPECT_NE(row(25).find(pages[1]), std::string::npos) << row(25);
  EXPECT_EQ(platform::screen().window_bottom(), 23);
  EXPECT_EQ(serial.sent, "");
}

TEST_F(SysopConsoleTest, LocalModeHasNoBarUntilTheSysopAsks) {
  session().local_mode = true;
  console_place_bar();
  EXPECT_EQ(platform::screen().window_bottom(), 25);
  EXPECT_EQ(row(24), "");
  // A full screen: the cursor ends on the last row.
  for (int i = 1; i <= 25; ++i) line::ansi_screen_filter(i == 25 ? "last" : "text\r\n");
  press(sysop_key::kBar);
  // The text moved up so the bar covers nothing.
  EXPECT_EQ(row(23), "last");
  EXPECT_NE(row(24).find("JOHN DOE"), std::string::npos);
  EXPECT_EQ(platform::screen().where_y(), 23);
  EXPECT_EQ(platform::screen().where_x(), 5);
  press(sysop_key::kBar);
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(platform::screen().window_bottom(), 25);
  // The shut-down hook takes a shown bar away.
  press(sysop_key::kBar);
  remove_status_bar();
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(platform::screen().window_bottom(), 25);
}

// ---------------------------------------------------------------------------------------
// Keys

TEST_F(SysopConsoleTest, TimeKeysChangeTheCreditAndShowAtOnce) {
  console_place_bar();
  struct Case {
    std::uint8_t key;
    std::int16_t credit;
    std::int16_t left;
  };
  const Case cases[] = {
      {sysop_key::kMoreTime, 5, 125},  {sysop_key::kMoreTime, 10, 130},
      {sysop_key::kLessTime, 5, 125},  {sysop_key::kLessTime, 0, 120},
      {sysop_key::kLessTime, -5, 115},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(press(c.key), console::kKeyNothing);
    EXPECT_EQ(caller_info().get_i16(co::kCreditMinutes), c.credit);
    EXPECT_EQ(caller_info().get_i16(co::kMinutesLeft), c.left);
    EXPECT_EQ(macro("@TIMELEFT@"), std::to_string(c.left));
    EXPECT_NE(row(24).find("Left " + std::to_string(c.left)), std::string::npos) << row(24);
  }
  EXPECT_EQ(serial.sent, "");
}

TEST_F(SysopConsoleTest, TakingTimeNearTheEndTakesOneMinuteAPress) {
  caller_info().put_i16(co::kTimeAllowed, 9);
  session().session_mode = 'R';  // no time limit: the key wait must go on at 0 minutes
  const std::int16_t expected[] = {4, 3, 2, 1, 0, -1};
  for (std::int16_t left : expected) {
    press(sysop_key::kLessTime);
    EXPECT_EQ(caller_info().get_i16(co::kMinutesLeft), left);
  }
}

TEST_F(SysopConsoleTest, PrinterAndDisplayKeysToggleTheCallerFileFlags) {
  press(sysop_key::kPrinter);
  EXPECT_EQ(caller_info().field(co::kPrinter, 2), "-1");
  press(sysop_key::kPrinter);
  EXPECT_EQ(caller_info().field(co::kPrinter, 2), " 0");

  press(sysop_key::kDisplay);
  EXPECT_EQ(caller_info().field(co::kDisplay, 2), " 0");
  console::display_raw("unseen");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(received(), "unseen");  // the caller still gets everything
  press(sysop_key::kDisplay);
  EXPECT_EQ(caller_info().field(co::kDisplay, 2), "-1");
  console::display_raw("seen");
  EXPECT_EQ(row(1), "seen");
}

TEST_F(SysopConsoleTest, UnmappedKeysAreIgnoredAndNeverReachTheCaller) {
  console_place_bar();
  const std::string before = row(24) + row(25);
  for (std::uint8_t scan : {kF5, kAltX, std::uint8_t{0x01}}) {
    serial.inject("k");
    EXPECT_EQ(press(scan), console::kKeyNothing);
    EXPECT_EQ(console::get_key(), 'k');  // the next key is the caller's own
  }
  EXPECT_EQ(serial.sent, "");
  EXPECT_EQ(row(24) + row(25), before);
  EXPECT_FALSE(session().logoff_pending);
}

TEST_F(SysopConsoleTest, HangUpEndsTheCallOnceAndLogsIt) {
  EXPECT_EQ(press(sysop_key::kHangUp), console::kKeyNothing);
  EXPECT_TRUE(session().logoff_pending);
  EXPECT_NE(received().find("Sysop Hung Up"), std::string::npos);
  EXPECT_EQ(caller_log(), padded("      Sysop Hung Up"));
  // The key wait now answers the lost carrier, and a second press adds nothing.
  keyboard.press_extended(sysop_key::kHangUp);
  EXPECT_EQ(console::get_key(), console::kCarrierLostCode);
  console::display_raw("");  // the output path takes the key
  EXPECT_EQ(caller_log(), padded("      Sysop Hung Up"));
  EXPECT_NE(node_status_text().find("ACTIVITY=Logging off\r\n"), std::string::npos);
}

TEST_F(SysopConsoleTest, LockOutWinsOverALaterLevelAtWriteBack) {
  press(sysop_key::kLockOut);
  EXPECT_TRUE(session().logoff_pending);
  EXPECT_EQ(caller_record().bytes[user_offset::kSecurity], 0);
  EXPECT_EQ(session().caller_security, 0);
  EXPECT_EQ(caller_log(),
            padded("      Sysop Locked Out (Security 0)") + padded("      Sysop Hung Up"));
  // The door applies an acceptance after the key; the lock-out still decides.
  caller_record().bytes[user_offset::kSecurity] = 20;
  before_write_back();
  save_caller_record();
  EXPECT_EQ(files.read_file("USERS")[UserRecord::kSize + user_offset::kSecurity], 0);
}

TEST_F(SysopConsoleTest, LockOutIsRefusedInLocalModeWhereTheCallerIsTheSysop) {
  session().local_mode = true;
  console_place_bar();
  press(sysop_key::kBar);
  press(sysop_key::kLockOut);
  EXPECT_FALSE(session().logoff_pending);
  EXPECT_EQ(caller_record().bytes[user_offset::kSecurity], 20);
  EXPECT_NE(row(25).find("Lock-out: not in LOCAL mode"), std::string::npos) << row(25);
  EXPECT_EQ(caller_log(), "");
  // Hang-up works there: it ends the sysop's session.
  press(sysop_key::kHangUp);
  EXPECT_TRUE(session().logoff_pending);
}

// Keys pressed while a choice widget waits act only once it is over.
TEST_F(SysopConsoleTest, KeysHeldBackDuringAChoiceActAfterIt) {
  keyboard.press_extended(sysop_key::kMoreTime);
  keyboard.press_extended(sysop_key::kHangUp);
  int waits = 0;
  idle.on_wait = [&](int) {
    if (++waits == 3) serial.inject("\r");
  };
  EXPECT_TRUE(voting::ask_yes_default());
  EXPECT_EQ(received(), "YES no\r\n");  // the choice never moved
  EXPECT_EQ(caller_info().get_i16(co::kCreditMinutes), 0);
  EXPECT_FALSE(session().logoff_pending);
  // The next key wait carries them out in the order they were pressed.
  EXPECT_EQ(console::get_key(), console::kKeyNothing);
  EXPECT_EQ(caller_info().get_i16(co::kCreditMinutes), 5);
  EXPECT_FALSE(session().logoff_pending);
  EXPECT_EQ(console::get_key(), console::kKeyNothing);
  EXPECT_TRUE(session().logoff_pending);
}

// ---------------------------------------------------------------------------------------
// Chat

TEST_F(SysopConsoleTest, ChatFreezesTimeAndNeverTimesOut) {
  // A one-minute time-out would beep from its first warning second on: a chat hears none.
  board_config().keyboard_timeout_minutes = 1;
  caller_info().put_i16(co::kTimeAllowed, 2);  // the time runs out during the chat
  console_place_bar();
  const double start = seconds();
  int stage = 0;
  bool frozen_in_chat = false, chat_flag = false, bar_says_chat = false, status_says_chat = false;
  idle.on_wait = [&](int) {
    const double t = seconds() - start;
    if (stage == 0 && t > 300) {
      frozen_in_chat = time_state().time_frozen;
      chat_flag = chat_in_progress();
      bar_says_chat = row(25).find("F10 ends the chat") != std::string::npos;
      status_says_chat =
          files.read_file(node_status_name()).find("ACTIVITY=Chatting with the sysop\r\n") !=
          std::string::npos;
      serial.inject("hi\r");
      stage = 1;
    } else if (stage == 1 && t > 400) {
      keyboard.type("yo\x08u");
      keyboard.press_extended(sysop_key::kChat);
      stage = 2;
    }
  };
  EXPECT_EQ(press(sysop_key::kChat), console::kKeyNothing);
  EXPECT_EQ(stage, 2);
  EXPECT_TRUE(frozen_in_chat);
  EXPECT_TRUE(chat_flag);
  EXPECT_TRUE(bar_says_chat);
  EXPECT_TRUE(status_says_chat);
  EXPECT_FALSE(session().logoff_pending);
  EXPECT_FALSE(chat_in_progress());
  EXPECT_FALSE(time_state().time_frozen);
  EXPECT_EQ(time_state().activity, '0');
  const std::string sent = received();
  EXPECT_EQ(sent,
            "\r\nThe sysop has broken in for a chat.\r\nhi\r\nyo\x08 \x08u\r\nChat ended.\r\n");
  EXPECT_EQ(caller_log(), "");
  // The interrupted prompt comes back, and the time limit holds again after the chat.
  EXPECT_EQ(console_state().line_counter, console::kDisplayAbandoned);
  console_state().line_counter = 1;
  idle.on_wait = nullptr;
  EXPECT_EQ(console::get_key(), console::kCarrierLostCode);
  EXPECT_NE(received().find("Time Limit Exceeded!"), std::string::npos);
}

// The prompt a chat interrupted comes back with the minutes the sysop gave during it, as the
// bar shows them, not with those of when it was first drawn.
TEST_F(SysopConsoleTest, ThePromptRedrawnAfterAChatShowsTheTimeGivenMeanwhile) {
  console_place_bar();
  minutes_left();
  received();
  console::display_text("[@TIMELEFT@ min left]: ");
  keyboard.press_extended(sysop_key::kChat);
  keyboard.press_extended(sysop_key::kMoreTime);
  keyboard.press_extended(sysop_key::kChat);
  bool typed = false;
  idle.on_wait = [&](int) {
    if (typed || chat_in_progress() || serial.sent.find("Chat ended.") == std::string::npos) return;
    serial.inject("A\r");
    typed = true;
  };
  console::Text answer;
  console::input_line(answer, 10);
  EXPECT_EQ(answer, "A");
  const std::string sent = received();
  const std::size_t ended = sent.find("Chat ended.");
  ASSERT_NE(ended, std::string::npos) << sent;
  EXPECT_EQ(sent.substr(0, 18), "[120 min left]: \r\n") << sent;
  EXPECT_NE(sent.find("[125 min left]: A", ended), std::string::npos) << sent;
  EXPECT_NE(row(24).find("Left 125"), std::string::npos) << row(24);
}

// Typed all at once: the text reaches the chat even though the closing key acts during the
// chat's own output, and nothing is left over for the caller's next prompt.
TEST_F(SysopConsoleTest, KeysTypedDuringTheChatsOutputAreShownBeforeItEnds) {
  keyboard.press_extended(sysop_key::kChat);
  keyboard.type("hello");
  keyboard.press_extended(sysop_key::kChat);
  EXPECT_EQ(console::get_key(), console::kKeyNothing);
  const std::string sent = received();
  const std::size_t hello = sent.find("hello");
  ASSERT_NE(hello, std::string::npos) << sent;
  EXPECT_NE(sent.find("Chat ended.", hello), std::string::npos) << sent;
  EXPECT_TRUE(console_state().pending_keys.empty());
  EXPECT_FALSE(chat_in_progress());
}

TEST_F(SysopConsoleTest, CarrierLossEndsAChat) {
  idle.on_wait = [&](int) { serial.drop_carrier(); };
  press(sysop_key::kChat);
  EXPECT_TRUE(session().logoff_pending);
  EXPECT_FALSE(chat_in_progress());
  EXPECT_FALSE(time_state().time_frozen);
  EXPECT_EQ(received().find("Chat ended."), std::string::npos);
}

TEST_F(SysopConsoleTest, HangUpDuringAChatEndsBoth) {
  idle.on_wait = [&](int) {
    if (!chat_in_progress() || !keyboard.keys.empty()) return;
    if (serial.sent.find("bye") == std::string::npos)
      keyboard.type("bye");
    else
      keyboard.press_extended(sysop_key::kHangUp);
  };
  EXPECT_EQ(press(sysop_key::kChat), console::kKeyNothing);
  EXPECT_TRUE(session().logoff_pending);
  EXPECT_FALSE(chat_in_progress());
  const std::string sent = received();
  EXPECT_NE(sent.find("bye"), std::string::npos);
  EXPECT_NE(sent.find("Sysop Hung Up"), std::string::npos);
  EXPECT_EQ(caller_log(), padded("      Sysop Hung Up"));
}

// ---------------------------------------------------------------------------------------
// The node status file

TEST_F(SysopConsoleTest, NodeStatusFileIsWrittenAtStartAndRemovedAtTheEnd) {
  console_place_bar();
  EXPECT_EQ(node_status_name(), "PORCHLT.N2");
  EXPECT_EQ(files.read_file("PORCHLT.N2"),
            "NODE=2\r\nCALLER=JOHN DOE\r\nCITY=ANYTOWN, USA\r\nDOOR=Porchlight\r\n"
            "ACTIVITY=In Porchlight\r\nLOGON=00:00\r\nTIME=01-01-92 00:00\r\nLEFT=120\r\n"
            "PID=4242\r\n");
  EXPECT_FALSE(files.has_file("PORCHLT.T2"));
  // A change of activity refreshes it.
  clock.advance_ms(3 * 60 * 1000);
  set_activity('5');
  EXPECT_NE(files.read_file("PORCHLT.N2").find("TIME=01-01-92 00:03\r\n"), std::string::npos);
  // A control character in a name cannot break a line of the file.
  session().caller_name = "EVIL\r\nNODE=9";
  EXPECT_TRUE(write_node_status());
  EXPECT_NE(files.read_file("PORCHLT.N2").find("CALLER=EVIL  NODE=9\r\n"), std::string::npos);
  // Every end of the process removes it, the fatal one too.
  EXPECT_EXIT(platform::end_process(99), ::testing::ExitedWithCode(99), "");
  EXPECT_FALSE(files.has_file("PORCHLT.N2"));
}

// A door killed on the node left its file: the PID line shows its process is gone, and the
// next door on the node takes the file away before writing its own.  A file whose process
// still runs, or an older door's without the line, is left to its door.
TEST_F(SysopConsoleTest, ANodeStatusFileWhoseProcessIsGoneIsStale) {
  const std::string ghost = "NODE=2\r\nCALLER=GHOST\r\nLEFT=5\r\nPID=999\r\n";
  struct Case {
    std::string text;
    bool stale;
  } cases[] = {
      {ghost, true},
      {"PID=999\r\nNODE=2\r\n", true},
      {"NODE=2\r\nPID=\r\n", true},              // no process named: none runs
      {"NODE=2\r\nPID=4242\r\n", false},         // this very process
      {"NODE=2\r\nPID=77\r\n", false},           // another door, still running
      {"NODE=2\r\nCALLER=XPID=999\r\n", false},  // not a line of its own
      {"NODE=2\r\nLEFT=5\r\n", false},           // an older door's file
  };
  processes.others = {77};
  for (const Case& c : cases) EXPECT_EQ(node_status_is_stale(c.text), c.stale) << c.text;

  files.write_file("PORCHLT.N2", "NODE=2\r\nPID=77\r\n");
  EXPECT_FALSE(remove_stale_node_status());
  EXPECT_TRUE(files.has_file("PORCHLT.N2"));
  files.write_file("PORCHLT.N2", ghost);
  EXPECT_TRUE(remove_stale_node_status());
  EXPECT_FALSE(files.has_file("PORCHLT.N2"));

  // The next door's start: the ghost goes and this door's own file takes its place.
  files.write_file("PORCHLT.N2", ghost);
  files.fail_create(1, platform::kDosAccessDenied);  // its own file cannot be written
  console_place_bar();
  EXPECT_FALSE(files.has_file("PORCHLT.N2"));
  console_place_bar();
  EXPECT_EQ(files.read_file("PORCHLT.N2").find("GHOST"), std::string::npos);
  EXPECT_NE(files.read_file("PORCHLT.N2").find("PID=4242\r\n"), std::string::npos);
}

// The host's processes: this one runs, one that has ended and been waited for does not.
TEST(HostProcesses, AnEndedProcessIsNotRunning) {
  platform::Processes& p = platform::processes();
  EXPECT_EQ(p.own_id(), static_cast<int>(getpid()));
  EXPECT_TRUE(p.running(p.own_id()));
  EXPECT_TRUE(p.running(1));  // another user's process is still a process
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(p.running(static_cast<int>(child)));
  EXPECT_FALSE(p.running(0));
  EXPECT_FALSE(p.running(-1));
}

// Eight processes rewrite one node's file while this one reads it: every read finds a whole
// file from one writer.  Eight nodes beside each other each keep their own file.
TEST_F(SysopConsoleTest, NodeStatusFileIsWholeUnderEightWriters) {
  constexpr int kWriters = 8;
  constexpr int kRounds = 150;
  pid_t pids[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    pids[w] = fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) {
      session().caller_name = "WRITER " + std::to_string(w);
      caller_record().put_field(user_offset::kCity, 24, "CITY " + std::to_string(w));
      bool ok = true;
      for (int i = 0; i < kRounds; ++i) ok = write_node_status() && ok;
      // Another node's file beside it.
      board_config().node_id = std::to_string(10 + w);
      ok = write_node_status() && ok;
      _exit(ok ? 0 : 1);
    }
  }
  const std::string path = files.path("PORCHLT.N2");
  int whole = 0;
  int status[kWriters] = {};
  bool done[kWriters] = {};
  int running = kWriters;
  while (running > 0) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::stringstream s;
      s << in.rdbuf();
      const std::string text = s.str();
      // NODE, CALLER, CITY, ... LEFT, PID: nine lines, and the caller and city of one writer.
      std::size_t lines = 0;
      for (char c : text) lines += c == '\n';
      ASSERT_EQ(lines, 9u) << text;
      ASSERT_EQ(text.substr(0, 7), "NODE=2\r");
      const std::size_t at = text.find("CALLER=WRITER ");
      ASSERT_NE(at, std::string::npos) << text;
      const char writer = text[at + 14];
      ASSERT_NE(text.find(std::string("CITY=CITY ") + writer + "\r\n"), std::string::npos) << text;
      ++whole;
    }
    for (int w = 0; w < kWriters; ++w) {
      if (!done[w] && waitpid(pids[w], &status[w], WNOHANG) == pids[w]) {
        done[w] = true;
        --running;
      }
    }
  }
  for (int w = 0; w < kWriters; ++w)
    EXPECT_TRUE(WIFEXITED(status[w]) && WEXITSTATUS(status[w]) == 0) << w;
  EXPECT_GT(whole, 0);
  EXPECT_FALSE(files.has_file("PORCHLT.T2"));
  for (int w = 0; w < kWriters; ++w) {
    const std::string name = "PORCHLT.N" + std::to_string(10 + w);
    EXPECT_NE(files.read_file(name).find("CALLER=WRITER " + std::to_string(w) + "\r\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace board
