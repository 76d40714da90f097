// Tests of the caller log (62-character lines, locking, printer echo), the logoff lines and
// the forced logoff: day accounting, goodbye, the scheduled event and the exit flag.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include "board/logoff.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/board_config.h"
#include "board/board_fixture.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/session.h"
#include "board/time_limits.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "platform/fake/fake_memory.h"
#include "platform/fake/fake_printer.h"

namespace board {
namespace {

using namespace caller_offset;

// The rule log_line writes after each logoff and event report; already at the full 62 columns, so
// it needs only CR LF and no padding.
const std::string kStars(62, '*');

// Gives the tests one fixed call: JOHN DOE on node 2, logged on at 21:00 with the clock at 21:14
// on 11-02-92. The expected log lines and minute counts below are worked out from these values, so
// changing one here changes many expectations.
class LogoffTest : public BoardLineTest {
 protected:
  void SetUp() override {
    BoardLineTest::SetUp();
    console::reset_console_state();
    reset_control_files();
    clock_.set_date(1992, 11, 2);
    clock_.set_time_of_day(21, 14);
    reset_time_limits();
    line::reset_serial();
    line::reset_local_screen();

    // Blanks the whole caller image first, which leaves the sysop exit flag at ' ': end_session
    // then creates no ENDPCB unless a test sets 'X'.
    std::memset(caller_info().main, ' ', CallerInfo::kMainSize);
    caller_info().put_field(kDisplay, 2, "-1");
    // Off, so log_line writes to the log alone; the printer test turns it on with "-1".
    caller_info().put_field(kPrinter, 2, " 0");
    caller_info().put_field(kPortSpeed, 5, "19200");
    caller_info().put_field(kConnectSpeed, 5, "2400 ");
    caller_info().put_field(kLogonTime, 5, "21:00");
    // Minutes since midnight, 1260. At 21:14 (1274) end_session counts 1274 - 1260 + 1 = 15
    // minutes, both ends included.
    caller_info().put_i16(kLogonMinute, 21 * 60);
    caller_info().put_i16(kTimeAllowed, 60);
    caller_info().put_i16(kCreditMinutes, 0);

    SessionState& s = session();
    s.session_mode = '-';
    s.system_dir = "PCB";
    s.caller_name = "JOHN DOE";
    s.caller_first_name = "JOHN";
    s.local_caller = true;
    files_.make_dir("PCB");
    board_config().caller_log_path = "CALLER";
    board_config().multi_node = true;
    board_config().node_id = "2";
  }
  // What the local screen was given.
  bool shown(const std::string& text) const {
    return video_.passed_through.find(text) != std::string::npos;
  }
  // A log that was never created reads as "", so comparisons work before the first line is
  // written.
  std::string log() { return files_.has_file("CALLER") ? files_.read_file("CALLER") : ""; }

  platform::ScopedFakePrinter printer_;
};

TEST_F(LogoffTest, LogLinesAreExactly62CharactersAndCrLf) {
  const struct {
    std::string text, logged;
  } cases[] = {
      {"ABC", padded("ABC")},
      {std::string(62, 'x'), std::string(62, 'x') + "\r\n"},
      {std::string(63, 'y'), std::string(62, 'y') + "\r\n"},
      {"@SYSDATE@ (@SYSTIME@) ($NODE$) $NAME$", padded("11-02-92 (21:14) (2) JOHN DOE")},
  };
  std::string expected;
  // The expectation grows with each case, so every pass also proves that the earlier lines were
  // kept. The cases cover a short line, exactly 62, one over, and macros, which are expanded
  // before the line is cut or padded.
  for (const auto& c : cases) {
    log_line(c.text);
    expected += c.logged;
    EXPECT_EQ(log(), expected) << c.text;
  }
  EXPECT_TRUE(printer_.printed.empty());
}

TEST_F(LogoffTest, LogAppendOverwritesATrailingEndOfFileMark) {
  // 0x1A is the DOS end-of-file mark. Text appended after it would be invisible to programs that
  // stop reading there, so the new line has to take its place.
  files_.write_file("CALLER", padded("OLD") + "\x1a");
  log_line("NEW");
  EXPECT_EQ(log(), padded("OLD") + padded("NEW"));
}

// A caller-log line cut short (a full disk) is taken back, so the next line starts a line of
// its own; a line another program left without its end is ended first.
TEST_F(LogoffTest, ALogLineCutShortIsTakenBackAndAnOpenLineIsEnded) {
  files_.write_file("CALLER", padded("OLD"));
  // Makes the first write stop short. log_line reports nothing in that case; the only trace is
  // that the log is back to its old contents.
  files_.short_write(1, 10);
  log_line("LOST");
  EXPECT_EQ(log(), padded("OLD"));
  log_line("NEW");
  EXPECT_EQ(log(), padded("OLD") + padded("NEW"));
  // Three characters without a line end: the append must supply CR LF first, or NEXT would be
  // joined to CUT and the lines after it would be out of step.
  files_.write_file("CALLER", "CUT");
  log_line("NEXT");
  EXPECT_EQ(log(), "CUT\r\n" + padded("NEXT"));
}

TEST_F(LogoffTest, EmptyLogPathWritesNothing) {
  board_config().caller_log_path.clear();
  log_line("nothing");
  EXPECT_FALSE(files_.has_file("CALLER"));
}

TEST_F(LogoffTest, AppendWaitsForAnotherNodesLock) {
  files_.write_file("CALLER", "");
  // Holds the same range (0, 0) that append_text_locked locks, so the append has to wait its turn.
  // The slept time on the fake clock shows that it did wait, and the log shows that the line was
  // not dropped.
  files_.hold_lock("CALLER", 0, 0, 3);
  log_line("after the other node");
  EXPECT_EQ(log(), padded("after the other node"));
  EXPECT_GE(clock_.slept_ms(), 300u);
}

TEST_F(LogoffTest, PrinterFlagEchoesTheWholeLine) {
  board_config().printer_port = 1;
  caller_info().put_field(kPrinter, 2, "-1");
  // Longer than 62 on purpose: log_line prints after expanding macros but before cutting, so the
  // paper gets 70 characters and the log 62.
  std::string text(70, 'p');  // the printer gets it uncut
  log_line(text);
  EXPECT_EQ(printer_.printed[1], text + "\r\n");
  EXPECT_EQ(log(), std::string(62, 'p') + "\r\n");
}

TEST_F(LogoffTest, ReportLineShowsInWhiteAndLogsIndented) {
  // The flag decides only whether the caller sees the text; both calls reach the log, indented by
  // six spaces. The $WHITE$ prefix goes to the screen copy alone.
  report_line("Time Limit Exceeded!", true);
  EXPECT_TRUE(shown("Time Limit Exceeded!"));
  report_line("Scheduled Event ran at @SYSTIME@", false);
  EXPECT_FALSE(shown("Scheduled Event"));
  EXPECT_EQ(log(),
            padded("      Time Limit Exceeded!") + padded("      Scheduled Event ran at 21:14"));
}

// The order of the choice matters: mode 'G' wins even with a logoff pending, and a pending logoff
// is "Abnormally" only while the session is not yet closed. The thanks line depends on the pending
// flag alone.
TEST_F(LogoffTest, LogoffCallerSaysHowTheCallEnded) {
  const struct {
    char mode;
    bool pending, closed;
    const char* how;
    bool thanks;
  } cases[] = {
      {'K', false, false, "Normally", true},
      {'G', true, false, "Automatically", false},
      {'-', true, false, "Abnormally", false},
      {'-', true, true, "Normally", false},
  };
  for (const auto& c : cases) {
    // Log and screen are emptied for each case, because the whole log is compared and a thanks
    // line left from an earlier case would still be found.
    files_.write_file("CALLER", "");
    video_.passed_through.clear();
    session().session_mode = c.mode;
    session().logoff_pending = c.pending;
    session().session_closed = c.closed;
    logoff_caller(14);
    EXPECT_EQ(log(), padded("      Minutes Used: 14") +
                         padded(std::string("11-02-92 (21:14) (2) JOHN DOE Off ") + c.how) +
                         kStars + "\r\n")
        << c.how;
    EXPECT_TRUE(shown("Minutes Used: 14"));
    EXPECT_EQ(shown("Thanks for calling, JOHN!"), c.thanks) << c.how;
  }
}

TEST_F(LogoffTest, LogoffBatchFileRunsWhenPresent) {
  // NOSAVE keeps PCBoard's files out of it; a command processor that cannot be started is
  // not reported, and the runner still resets the line counter, which shows that it ran.
  env_.set("NOSAVE", "1");
  session().comspec = "porchlight-no-such-program";
  console::console_state().line_counter = -10000;
  logoff_caller(3);
  // Without the batch file the runner is not called, so the counter stays far below zero.
  EXPECT_LT(console::console_state().line_counter, 0);

  // Upper case, because logoff_caller raises the whole path to upper case before it looks for the
  // file.
  files_.write_file("PCB/$$LOGOFF.BAT", "echo bye\r\n");
  logoff_caller(3);
  EXPECT_EQ(console::console_state().line_counter, 1);
  EXPECT_NE(log().rfind("JOHN DOE Off Normally"), std::string::npos);
}

TEST_F(LogoffTest, SingleNodeLogoffLineHasNoNode) {
  board_config().multi_node = false;
  logoff_caller(1);
  // Two spaces before the name: one ends the time part and one starts the name part, and the node
  // that stood between them is left out.
  EXPECT_NE(log().find("11-02-92 (21:14)  JOHN DOE Off Normally"), std::string::npos) << log();
}

// Starts from a pending logoff, as when the door ends the call itself, so the log says
// "Abnormally" and no thanks are shown. With no logoff display file named, end_session goes
// straight on to the logoff lines.
class EndSessionTest : public LogoffTest {
 protected:
  void SetUp() override {
    LogoffTest::SetUp();
    session().logoff_pending = true;
    board_config().logoff_display.clear();
  }
};

TEST_F(EndSessionTest, PcbGMeansNothingAtAll) {
  env_.set("PCB-G", "1");
  // Would create ENDPCB if end_session got that far; PCB-G makes it return before it touches the
  // record, the log or the flag.
  caller_info().main[kSysopExit] = 'X';
  end_session();
  EXPECT_FALSE(files_.has_file("CALLER"));
  EXPECT_FALSE(files_.has_file("PCB/ENDPCB"));
  EXPECT_FALSE(session().session_closed);
  // Six zero bytes are the untouched record: not even the date was stamped.
  EXPECT_EQ(caller_record().field(user_offset::kLastDate, 6), std::string(6, '\0'));
}

TEST_F(EndSessionTest, DayAccountingAcrossMidnight) {
  // 23:50 to 00:10 on 11-03-92, 4 credit minutes, last call 11-02-92 with 30 minutes.
  caller_info().put_i16(kLogonMinute, 23 * 60 + 50);
  caller_info().put_field(kLogonTime, 5, "23:50");
  caller_info().put_i16(kCreditMinutes, 4);
  caller_record().put_field(user_offset::kLastDate, 6, "921102");
  caller_record().put_i16(user_offset::kMinutesToday, 30);
  clock_.set_date(1992, 11, 3);
  clock_.set_time_of_day(0, 10);
  end_session();
  EXPECT_EQ(caller_record().field(user_offset::kLastDate, 6), "921103");
  EXPECT_EQ(caller_record().field(user_offset::kLastTime, 5), "23:50");
  // The new date first resets the 30 minutes to 0. Logon at 1430 is later than now at 10, so the
  // start becomes 0 and the day gets 10 - 0 + 1 = 11, less 4 credit minutes.
  EXPECT_EQ(caller_record().get_i16(user_offset::kMinutesToday), 11 - 4);
  // The caller is told the length of the whole call: 10 - 1430 + 1 + 1440 = 21. Credit minutes are
  // not taken off here.
  EXPECT_NE(log().find("      Minutes Used: 21"), std::string::npos) << log();
  EXPECT_NE(log().find("JOHN DOE Off Abnormally"), std::string::npos);
  EXPECT_TRUE(session().session_closed);
  // Set to -10000 before the logoff output, so no more prompt comes.
  EXPECT_LT(console::console_state().line_counter, -9900);
}

TEST_F(EndSessionTest, SameDayAddsToTheDayCounter) {
  caller_record().put_field(user_offset::kLastDate, 6, "921102");
  // Kept this time, since the record's date is already today's: 30 + 15 - 0 credit = 45.
  caller_record().put_i16(user_offset::kMinutesToday, 30);
  end_session();  // 21:00 to 21:14: 15 minutes counted inclusively
  EXPECT_EQ(caller_record().get_i16(user_offset::kMinutesToday), 45);
}

TEST_F(EndSessionTest, GoodbyeCopiesThePortSpeedIntoTheConnectSpeed) {
  for (bool by_command : {true, false}) {
    // Put back on each pass, or the second would succeed on the speed the first one copied.
    caller_info().put_field(kConnectSpeed, 5, "2400 ");
    console::console_state().command_buffer = by_command ? "Q" : "";
    session().session_mode = by_command ? '-' : 'G';
    end_session();
    EXPECT_EQ(caller_info().field(kConnectSpeed, 5), "19200") << by_command;
  }
  // Neither a 'Q' command nor mode 'G', so this is no goodbye and the connect speed must stay.
  console::console_state().command_buffer = "V";
  session().session_mode = '-';
  caller_info().put_field(kConnectSpeed, 5, "2400 ");
  end_session();
  EXPECT_EQ(caller_info().field(kConnectSpeed, 5), "2400 ");
}

TEST_F(EndSessionTest, DueEventMovesEventSysToEventBat) {
  board_config().event_active = true;
  board_config().event_time = "21:14";
  files_.write_file("PCB/EVENT.SYS", "REM nightly\r\n");
  end_session();
  EXPECT_TRUE(session().event_ran);
  EXPECT_FALSE(files_.has_file("PCB/EVENT.SYS"));
  // Unchanged text also shows that touch_file, which rewrites the first byte to renew the time
  // stamp, writes back the byte it read.
  EXPECT_EQ(files_.read_file("PCB/EVENT.BAT"), "REM nightly\r\n");
  // The event report comes after the logoff's own separator and brings a second one, so these two
  // lines end the log.
  std::string expected_tail = padded("      Scheduled Event ran at 21:14") + kStars + "\r\n";
  std::string l = log();
  ASSERT_GE(l.size(), expected_tail.size());
  EXPECT_EQ(l.substr(l.size() - expected_tail.size()), expected_tail);
}

TEST_F(EndSessionTest, EventBatLeftFromBeforeIsReplacedByACopy) {
  board_config().event_active = true;
  board_config().event_time = "21:14";
  files_.write_file("PCB/EVENT.SYS", "REM tonight\r\n");
  // The existing target makes the rename fail and forces the copy. It is longer than the new file,
  // so leftover text would show if the target were not emptied first.
  files_.write_file("PCB/EVENT.BAT", "REM last night, a longer file\r\n");
  end_session();
  EXPECT_TRUE(session().event_ran);
  EXPECT_FALSE(files_.has_file("PCB/EVENT.SYS"));
  EXPECT_EQ(files_.read_file("PCB/EVENT.BAT"), "REM tonight\r\n");
}

TEST_F(EndSessionTest, CopyThatRunsOutOfDiskKeepsTheSource) {
  board_config().event_active = true;
  board_config().event_time = "21:14";
  board_config().caller_log_path.clear();  // so the copy's write is the first one
  files_.write_file("PCB/EVENT.SYS", "REM tonight\r\n");
  files_.write_file("PCB/EVENT.BAT", "old");
  files_.short_write(1, 3);
  end_session();
  EXPECT_TRUE(files_.has_file("PCB/EVENT.SYS"));
  // The old EVENT.BAT is gone as well: creating the target had already emptied it before the write
  // failed.
  EXPECT_FALSE(files_.has_file("PCB/EVENT.BAT"));  // no partial copy left behind
  EXPECT_TRUE(shown("Sorry, no disk space for PCB\\EVENT.BAT"));
  // The event is marked as run whatever start_event managed to do, since it returns no result.
  EXPECT_TRUE(session().event_ran);
}

TEST_F(EndSessionTest, CopyWithoutMemoryKeepsBothFiles) {
  // Below the 512-byte minimum, so copy_file gives up before it opens or creates anything. That is
  // why the old EVENT.BAT survives here but not when the disk is full.
  platform::ScopedFakeMemory memory(100);
  board_config().event_active = true;
  board_config().event_time = "21:14";
  files_.write_file("PCB/EVENT.SYS", "new");
  files_.write_file("PCB/EVENT.BAT", "old");
  end_session();
  EXPECT_TRUE(shown("Can't allocate COPY_FILE buffer!"));
  EXPECT_EQ(files_.read_file("PCB/EVENT.SYS"), "new");
  EXPECT_EQ(files_.read_file("PCB/EVENT.BAT"), "old");
}

TEST_F(EndSessionTest, MissingEventSysStillCountsAsRun) {
  board_config().event_active = true;
  // Four minutes before the clock's 21:14: a time already passed is still due.
  board_config().event_time = "21:10";
  end_session();
  EXPECT_TRUE(session().event_ran);
  EXPECT_FALSE(files_.has_file("PCB/EVENT.BAT"));
}

TEST_F(EndSessionTest, EventNotDueLeavesEventSys) {
  board_config().event_active = true;
  // Six minutes after the logoff, so no event is started and the file stays for later.
  board_config().event_time = "21:20";
  files_.write_file("PCB/EVENT.SYS", "x");
  end_session();
  EXPECT_FALSE(session().event_ran);
  EXPECT_TRUE(files_.has_file("PCB/EVENT.SYS"));
}

TEST_F(EndSessionTest, SysopExitFlag) {
  caller_info().main[kSysopExit] = 'X';
  end_session();
  EXPECT_TRUE(files_.has_file("PCB/ENDPCB"));

  // Blank flag with exit-after-call: the flag is set, ENDPCB waits for the next call.
  files_.write_file("PCB/ENDPCB", "");
  // Removes the file left by the first call, so the last check sees only what the second call
  // does.
  EXPECT_EQ(0, std::remove(files_.path("PCB/ENDPCB").c_str()));
  caller_info().main[kSysopExit] = ' ';
  board_config().exit_after_call = true;
  end_session();
  // end_session looks for 'X' before exit_after_call sets it, which is why this same call leaves
  // no ENDPCB.
  EXPECT_EQ(caller_info().main[kSysopExit], 'X');
  EXPECT_FALSE(files_.has_file("PCB/ENDPCB"));
}

}  // namespace
}  // namespace board
