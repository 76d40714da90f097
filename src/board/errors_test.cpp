// Tests of the fatal path (death tests: exit code 99, the error log, the caller log, what the
// caller and the local screen get, the pause on the fake clock), the exit handler's run-time
// errors and hangups, and the count of repeated bad input.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include "board/errors.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board_config.h"
#include "board/board_fixture.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/dos_files.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "platform/fake/fake_bios_serial.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_video.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace board {
namespace {

using ::testing::ExitedWithCode;

const char kHeader[] = "11-02-92 21:14 (2) JOHN DOE in Porchlight 3.44 of 07-17-92";

// What the dying process did, written to stderr where the death test reads it.
struct Dying {
  platform::FakeClock* clock = nullptr;
  platform::FakeVideo* video = nullptr;
  platform::FakeBiosSerial* serial = nullptr;
};
Dying& dying() {
  static Dying d;
  return d;
}
void report_at_end() {
  std::fprintf(stderr, "slept=%llu\nlocal=[%s]\nsent=[%s]\n",
               static_cast<unsigned long long>(dying().clock->slept_ms()),
               dying().video->passed_through.c_str(), dying().serial->sent.c_str());
}

// A regular expression that matches exactly `text`.
std::string literally(const std::string& text) {
  std::string re;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) re += '\\';
    re += c;
  }
  return re;
}

// A local caller on node 2 of a board whose files are all read; no graphics.
class FatalPathTest : public BoardLineTest {
 protected:
  void SetUp() override {
    BoardLineTest::SetUp();
    console::reset_console_state();
    reset_control_files();
    line::reset_serial();
    line::reset_local_screen();
    sysop_hooks() = SysopHooks{};
    clock_.set_date(1992, 11, 2);
    clock_.set_time_of_day(21, 14);
    dying() = Dying{&clock_, &video_, &serial_};

    caller_info().put_field(caller_offset::kDisplay, 2, "-1");
    caller_info().put_field(caller_offset::kCallerAlarm, 2, "-1");
    SessionState& s = session();
    s.door_name = "Porchlight";
    s.framework_version = "3.44 of 07-17-92";
    s.caller_name = "JOHN DOE";
    board_config().node_id = "2";
    board_config().caller_log_path = "CALLER";
    board_config().comm_port = 1;
    open_line();
  }
  // Opens COM1 for the caller local_caller now names.
  void open_line() {
    line::serial_open();
    serial_.sent.clear();
  }
  void TearDown() override {
    platform::restore_signal_actions();
    sysop_hooks() = SysopHooks{};
  }

  // The fatal step, reporting at the end of the dying process.
  template <typename F>
  static void die(F&& step) {
    platform::at_process_end(report_at_end);
    step();
  }

  std::string error_log() {
    return files_.has_file("$door.err") ? files_.read_file("$door.err") : "";
  }
};

TEST_F(FatalPathTest, FatalErrorLogsShowsPausesAndExits99) {
  const std::string local = std::string("\a\a\r\n") + "\r\n" + kHeader + "\r\n" +
                            "Error: Something broke\r\n" + "\r\n" +
                            "(15 second delay) Press (Enter): \a\a";
  EXPECT_EXIT(die([] { fatal_error("Something broke"); }), ExitedWithCode(99),
              "slept=15000\n" + literally("local=[" + local + "]"));
  EXPECT_EQ(error_log(), std::string(kHeader) + "\r\n Error: Something broke\r\n");
  EXPECT_EQ(files_.read_file("CALLER"), padded("      Error: Something broke"));

  // The log only grows.
  EXPECT_EXIT(fatal_error("Again"), ExitedWithCode(99), "");
  EXPECT_EQ(error_log(), std::string(kHeader) + "\r\n Error: Something broke\r\n" + kHeader +
                             "\r\n Error: Again\r\n");
}

TEST_F(FatalPathTest, RemoteCallerIsToldTheDoorIsReturning) {
  session().local_caller = false;
  open_line();
  const std::string sent = "\r\nError: Something broke\r\nFatal Error!  Returning to system...\r\n";
  EXPECT_EXIT(die([] { fatal_error("Something broke"); }), ExitedWithCode(99),
              literally("sent=[" + sent + "]"));
}

// A remote call with no console anywhere skips the 15-second pause; with the sysop's
// terminal named, the pause stays.
TEST_F(FatalPathTest, PauseOnlyWhenThereIsALocalConsole) {
  session().local_caller = false;
  open_line();
  line::set_local_console(false);
  ASSERT_FALSE(line::local_console_present());
  EXPECT_EXIT(die([] { fatal_error("x"); }), ExitedWithCode(99), "slept=0\n");

  env_.set("PORCHLIGHT_LOCAL_TTY", "/dev/null");
  line::reset_local_screen();
  line::set_local_console(false);
  ASSERT_TRUE(line::local_console_present());
  EXPECT_EXIT(die([] { fatal_error("x"); }), ExitedWithCode(99), "slept=15000\n");
}

TEST_F(FatalPathTest, LocalConsoleCallerGetsNoReturningLine) {
  session().local_caller = true;
  EXPECT_EXIT(die([] { fatal_error("x"); }), ExitedWithCode(99), literally("sent=[]"));
}

TEST_F(FatalPathTest, AnyLocalKeyEndsThePauseAtOnce) {
  // More keys than the output's keyboard polls take (one per string written).
  keyboard_.type(std::string(20, 'q'));
  EXPECT_EXIT(die([] { fatal_error("x"); }), ExitedWithCode(99), "slept=0\n");
}

TEST_F(FatalPathTest, BeforeTheBoardIsReadTheNodeMacroStays) {
  board_config().node_id.clear();
  board_config().caller_log_path.clear();
  EXPECT_EXIT(fatal_error(" Invalid command parameters"), ExitedWithCode(99), "");
  std::string log = error_log();
  EXPECT_EQ(log.substr(0, 24), "11-02-92 21:14 ($NODE$) ") << log;
  EXPECT_NE(log.find("\r\n Error:  Invalid command parameters\r\n"), std::string::npos) << log;
  EXPECT_FALSE(files_.has_file("CALLER"));
}

TEST_F(FatalPathTest, MessageIsCutTo128BeforeErrorIsAdded) {
  EXPECT_EXIT(fatal_error(std::string(200, 'm')), ExitedWithCode(99), "");
  std::string log = error_log();
  EXPECT_NE(log.find("\r\n Error: " + std::string(128, 'm') + "\r\n"), std::string::npos);
  EXPECT_EQ(log.find(std::string(129, 'm')), std::string::npos);
}

TEST_F(FatalPathTest, MessageMacrosAreFilledIn) {
  console::console_state().param3 = "VOTES.DAT";
  console::console_state().param5 = 12345;
  EXPECT_EXIT(fatal_error("$3$ at $5W$"), ExitedWithCode(99), "");
  EXPECT_NE(error_log().find("\r\n Error: VOTES.DAT at 12,345\r\n"), std::string::npos);
}

// The file as the sysop typed it, then what he needs to find it: the variable of a drive
// that is not mapped, or the host path looked at when it is not what he typed.
TEST_F(FatalPathTest, OpenFailedNamesTheCodeTheFileAndWhereItWasLookedFor) {
  files_.make_dir("pcb");
  struct Case {
    std::string name;
    std::string drive_c;  // PORCHLIGHT_DRIVE_C, "" for none
    std::string shown;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.DAT", "",
       "C:\\PCB\\PCBOARD.DAT (drive C: is not mapped: set PORCHLIGHT_DRIVE_C)"},
      {"C:\\PCB\\PCBOARD.DAT", files_.dir(),
       "C:\\PCB\\PCBOARD.DAT (looked for at " + files_.dir() + "/pcb/PCBOARD.DAT)"},
      {"NOPE\\X.CNF", "", "NOPE\\X.CNF (looked for at " + files_.dir() + "/NOPE/X.CNF)"},
      {files_.dir() + "/pcb/PCBOARD.DAT", "", files_.dir() + "/pcb/PCBOARD.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(files_.path("$door.err").c_str());
    if (c.drive_c.empty())
      env_.unset("PORCHLIGHT_DRIVE_C");
    else
      env_.set("PORCHLIGHT_DRIVE_C", c.drive_c);
    dos_file_state().last_dos_file = c.name;
    EXPECT_EXIT(open_failed(108), ExitedWithCode(99), "");
    EXPECT_NE(error_log().find(" Error: [108] Can't open: " + c.shown + "\r\n"), std::string::npos)
        << error_log();
  }
}

TEST_F(FatalPathTest, ErrorLogNotOpenableStillShowsLogsAndEnds99) {
  files_.make_dir("$door.err");  // a directory: the open is refused
  EXPECT_EXIT(die([] { fatal_error("no log"); }), ExitedWithCode(99),
              literally("Error: no log\r\n"));
  EXPECT_EQ(files_.read_file("CALLER"), padded("      Error: no log"));
}

// A sysop key handled while the fatal path writes its first line: the way to run code
// inside that path.
void (*inside_fatal_path)() = nullptr;
void sysop_key(std::uint8_t) { inside_fatal_path(); }

TEST_F(FatalPathTest, AFatalErrorInsideTheFatalPathEndsAtOnce) {
  keyboard_.press_extended(0x3B);
  sysop_hooks().handle_sysop_key = sysop_key;
  inside_fatal_path = [] { fatal_error("second"); };
  EXPECT_EXIT(die([] { fatal_error("first"); }), ExitedWithCode(99), "slept=0\n");
  EXPECT_EQ(error_log(), std::string(kHeader) + "\r\n Error: first\r\n");
}

// The log's last line is " Runtime error: N PC=XXXX:XXXX" with upper-case hex digits.
bool ends_with_runtime_error(const std::string& log, const std::string& number) {
  const std::string head = "\r\n Runtime error: " + number + " PC=";
  std::size_t at = log.rfind(head);
  if (at == std::string::npos) return false;
  std::string address = log.substr(at + head.size());
  if (address.size() != 11 || address[4] != ':' || address.substr(9) != "\r\n") return false;
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) {
    char c = address[i];
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F')) return false;
  }
  return true;
}

TEST_F(FatalPathTest, RuntimeErrorShowsItsNumberAndCodeAddress) {
  EXPECT_EXIT(runtime_error(103), ExitedWithCode(99), "");
  EXPECT_TRUE(ends_with_runtime_error(error_log(), "103")) << error_log();
  // Not "Error: ": a run-time failure is reported as it is.
  EXPECT_EQ(files_.read_file("CALLER").substr(0, 28), "      Runtime error: 103 PC=");
}

TEST_F(FatalPathTest, FaultSignalsBecomeRuntimeErrors) {
  const struct {
    int signal;
    const char* number;
  } cases[] = {{SIGFPE, "200"}, {SIGSEGV, "216"}, {SIGBUS, "216"}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          install_exit_handler();
          std::raise(c.signal);
        },
        ExitedWithCode(99), "")
        << c.signal;
    EXPECT_TRUE(ends_with_runtime_error(error_log(), c.number)) << error_log();
  }
}

void exit_42(int) { std::_Exit(42); }

TEST_F(FatalPathTest, AFaultInsideTheFatalPathIsNotCaughtAgain) {
  // The handler that was there before the exit handler takes a fault inside the fatal path.
  keyboard_.press_extended(0x3B);
  sysop_hooks().handle_sysop_key = sysop_key;
  inside_fatal_path = [] { std::raise(SIGSEGV); };
  EXPECT_EXIT(
      {
        std::signal(SIGSEGV, exit_42);
        install_exit_handler();
        std::raise(SIGFPE);
      },
      ExitedWithCode(42), "");
  EXPECT_TRUE(ends_with_runtime_error(error_log(), "200")) << error_log();
}

TEST_F(FatalPathTest, HangupSignalsMeanTheCallerIsGone) {
  install_exit_handler();
  for (int sig : {SIGHUP, SIGTERM, SIGPIPE}) {
    session().logoff_pending = false;
    std::raise(sig);
    EXPECT_TRUE(session().logoff_pending) << sig;
  }
  EXPECT_TRUE(platform::hangup_signalled());
  EXPECT_FALSE(files_.has_file("$door.err"));
}

TEST_F(FatalPathTest, InputErrorsEndTheCallAtTheLimit) {
  for (int i = 0; i < 19; ++i) count_input_error(20);
  EXPECT_FALSE(session().logoff_pending);
  EXPECT_FALSE(files_.has_file("CALLER"));
  count_input_error(20);
  EXPECT_TRUE(session().logoff_pending);
  EXPECT_EQ(files_.read_file("CALLER"), padded("      Excessive Input Errors!"));
  EXPECT_EQ(video_.passed_through, "\r\nExcessive Input Errors!\r\n");

  // A limit below 1 starts the count again.
  session().logoff_pending = false;
  count_input_error(0);
  EXPECT_EQ(error_state().input_error_count, 0);
  count_input_error(2);
  EXPECT_FALSE(session().logoff_pending);
  count_input_error(2);
  EXPECT_TRUE(session().logoff_pending);
}

}  // namespace
}  // namespace board
