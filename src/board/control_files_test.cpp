// Tests of the control files: the work-file names, the capture file, $DOOR.CMD, $DOOR.RES and
// the program runner with its length limit, NOSAVE and its quoting of the command.
#include "board/control_files.h"

#include <string>

#include "board/board_config.h"
#include "board/board_fixture.h"  // brings in GoogleTest
#include "board/caller_info.h"
#include "board/session.h"
#include "board/time_limits.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "platform/fake/fake_memory.h"

namespace board {
namespace {

class ControlFilesTest : public BoardLineTest {
 protected:
  void SetUp() override {
    BoardLineTest::SetUp();
    console::reset_console_state();
    reset_time_limits();
    reset_control_files();
    session().system_dir = ".";
  }
  void TearDown() override { reset_control_files(); }

  // The caller log lines, each without its line end.
  std::string caller_log() const { return files_.read_file("CALLER"); }

  platform::ScopedFakeMemory memory_;
};

TEST_F(ControlFilesTest, DebugCaptureOnlyForUpperCaseOn) {
  env_.set("PRODEBUG", "on");
  reset_control_files();
  EXPECT_FALSE(control_files().debug_capture);
  env_.set("PRODEBUG", "ON");
  reset_control_files();
  EXPECT_TRUE(control_files().debug_capture);
}

TEST_F(ControlFilesTest, WorkFileNames) {
  caller_record().bytes[user_offset::kScratchNum] = 7;
  board_config().compressed_ext = ".zip";
  board_config().multi_node = true;
  board_config().node_id = "2";
  set_work_file_names();
  const ControlFileState& c = control_files();
  EXPECT_EQ(c.scratch_name, "7.ZIP");
  EXPECT_EQ(c.mail_name, "7.ZIP");
  EXPECT_EQ(c.result_path, "\\$DOOR.RES");
  EXPECT_EQ(c.command_file_path, ".\\$DOOR.CMD");
  EXPECT_EQ(c.capture_path, "DEBUG2.OUT");

  board_config().multi_node = false;
  set_work_file_names();
  EXPECT_EQ(control_files().capture_path, "DEBUG.OUT");
  env_.set("CAPFILE", "C:\\LOGS\\CAPTURE.TXT");
  set_work_file_names();
  EXPECT_EQ(control_files().capture_path, "C:\\LOGS\\CAPTURE.TXT");
}

TEST_F(ControlFilesTest, CaptureAppendsAndCloses) {
  files_.write_file("DEBUG.OUT", "earlier\r\n");
  set_work_file_names();
  open_capture();
  EXPECT_TRUE(control_files().debug_capture);
  EXPECT_TRUE(capture_open());
  // Each string is in the file as soon as it is written.
  capture_write("one ");
  EXPECT_EQ(files_.read_file("DEBUG.OUT"), "earlier\r\none ");
  capture_write("two");
  EXPECT_EQ(files_.read_file("DEBUG.OUT"), "earlier\r\none two");
  close_capture();
  EXPECT_FALSE(control_files().debug_capture);
  EXPECT_FALSE(capture_open());
  capture_write("dropped");
  EXPECT_EQ(files_.read_file("DEBUG.OUT"), "earlier\r\none two");
}

TEST_F(ControlFilesTest, CaptureThatCannotOpenStaysOff) {
  env_.set("CAPFILE", "NO_SUCH_DIR\\DEBUG.OUT");
  env_.set("PRODEBUG", "ON");
  reset_control_files();
  set_work_file_names();
  open_capture();
  EXPECT_FALSE(control_files().debug_capture);
  EXPECT_FALSE(capture_open());
}

// PRODEBUG is read at once, the capture file opened only later in start-up: a DOS error
// met in between is reported on the screen, not into a file that is not there yet.
TEST_F(ControlFilesTest, DosErrorsBeforeTheCaptureOpensGoToTheScreen) {
  env_.set("PRODEBUG", "ON");
  reset_control_files();
  ASSERT_TRUE(control_files().debug_capture);
  EXPECT_EQ(dos_open("NODIR\\FILE.DAT", 0), -1);
  EXPECT_NE(video_.passed_through.find("DOS error [DIR NOT FOUND] on file [NODIR\\FILE.DAT]"),
            std::string::npos)
      << video_.passed_through;

  set_work_file_names();
  open_capture();
  video_.passed_through.clear();
  EXPECT_EQ(dos_open("NODIR\\FILE.DAT", 0), -1);
  EXPECT_EQ(video_.passed_through, "");
  EXPECT_NE(files_.read_file("DEBUG.OUT").find("DOS error [DIR NOT FOUND]"), std::string::npos);
}

// A capture write that fails is a disk write error, as a failed write to the screen is; the
// report of the failure itself goes to the screen, and the file is given up.
TEST_F(ControlFilesTest, FailedCaptureWriteIsARuntimeError) {
  set_work_file_names();
  open_capture();
  ASSERT_TRUE(capture_open());
  files_.fail_write(1, kErrAccessDenied);
  EXPECT_EXIT(capture_write("lost"), ::testing::ExitedWithCode(99), "");
  EXPECT_NE(files_.read_file("$door.err").find("Runtime error: 101 PC="), std::string::npos)
      << files_.read_file("$door.err");
}

TEST_F(ControlFilesTest, FailedCaptureWriteOnTheFatalPathOnlyClosesTheFile) {
  set_work_file_names();
  open_capture();
  error_state().in_fatal = true;
  files_.fail_write(1, kErrAccessDenied);
  capture_write("lost");
  EXPECT_FALSE(capture_open());
  EXPECT_FALSE(control_files().debug_capture);
  EXPECT_NE(video_.passed_through.find("DOS error [ACCESS DENIED] on file [DEBUG.OUT] during "
                                       "[WRITE]"),
            std::string::npos)
      << video_.passed_through;
  capture_write("after");  // nothing: the file is closed
  EXPECT_EQ(files_.read_file("DEBUG.OUT"), "");
  EXPECT_EQ(files_.open_handles(), 0);
}

TEST_F(ControlFilesTest, DoorCmdGivesItsFirstLineOnce) {
  set_work_file_names();
  console::console_state().command_buffer = "OLD";
  read_door_cmd();
  EXPECT_EQ(console::console_state().command_buffer, "");

  files_.write_file("$DOOR.CMD", "V 3;Y\r\nSECOND LINE\r\n");
  read_door_cmd();
  EXPECT_EQ(console::console_state().command_buffer, "V 3;Y");
  EXPECT_FALSE(files_.has_file("$DOOR.CMD"));
}

TEST_F(ControlFilesTest, ResultFileIsShownAndDeleted) {
  set_work_file_names();
  control_files().result_path = "$DOOR.RES";
  files_.write_file("$DOOR.RES", "Your upload was received.\r\n");
  caller_info().put_field(caller_offset::kDisplay, 2, "-1");  // the local screen shows it
  session().session_mode = 'K';                               // no time limit
  show_result_file();
  EXPECT_FALSE(files_.has_file("$DOOR.RES"));
  EXPECT_NE(video_.passed_through.find("Your upload was received."), std::string::npos)
      << video_.passed_through;
}

class RunProgramTest : public ControlFilesTest {
 protected:
  void SetUp() override {
    ControlFilesTest::SetUp();
    board_config().caller_log_path = "CALLER";
    board_config().users_path = "USERS";
    set_work_file_names();
    control_files().result_path = "$DOOR.RES";
  }
  std::string host(std::string_view name) const { return files_.path(name); }
  // "touch <dir>/NAME" padded with blanks to `length` characters.
  std::string touch(std::string_view name, std::size_t length) const {
    std::string command = "touch " + host(name);
    command.resize(std::max(command.size(), length), ' ');
    return command;
  }
};

TEST_F(RunProgramTest, TheCommandLineLimitIs125WithThePrefix) {
  env_.set("NOSAVE", "1");
  run_program(touch("RAN114", 114));
  EXPECT_TRUE(files_.has_file("RAN114"));

  run_program(touch("RAN115", 115));
  EXPECT_FALSE(files_.has_file("RAN115"));
  std::string log = caller_log();
  EXPECT_NE(log.find("      WARNING: COMMAND LINE TOO LONG!"), std::string::npos) << log;
  EXPECT_NE(log.find("      /e:1000 /c touch "), std::string::npos) << log;
  EXPECT_NE(log.find("      PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES."),
            std::string::npos)
      << log;
  // Three caller-log lines of 62 characters each.
  EXPECT_EQ(log.size(), 3u * 64);
}

TEST_F(RunProgramTest, WordsOfTheCommandAreNeverShellSyntax) {
  env_.set("NOSAVE", "1");
  run_program("echo $(touch " + host("INJECTED") + ")");
  EXPECT_FALSE(files_.has_file("INJECTED"));

  // A batch file runs as a script, its $ signs intact.
  files_.write_file("$$TEST.BAT", "touch " + host("BATRAN") + "\n");
  run_program(host("$$TEST.BAT"));
  EXPECT_TRUE(files_.has_file("BATRAN"));
}

TEST_F(RunProgramTest, PcboardFilesAreWrittenBeforeAndReadAfter) {
  CallerInfo& info = caller_info();
  for (std::uint8_t& b : info.main) b = ' ';
  info.main_count = CallerInfo::kMainSize;
  info.put_u16(caller_offset::kRecordNumber, 1);
  info.put_field(caller_offset::kFullName, 25, "MARY JENKINS");
  info.put_field(caller_offset::kConnectSpeed, 5, "14400");
  session().pcboard_sys_path = "PCBOARD.SYS";
  files_.write_file("USERS", std::string(400, ' '));
  caller_record().put_field(user_offset::kName, 25, "MARY JENKINS");
  caller_record().bytes[user_offset::kSecurity] = 42;

  // The program sees the door's current state, and what it leaves comes back.
  std::string script = "cp " + host("PCBOARD.SYS") + " " + host("SEEN.SYS") + "\n" +
                       "printf 'G\\r\\n' > '" + host("$DOOR.CMD") + "'\n";
  files_.write_file("PROG.BAT", script);
  run_program(host("PROG.BAT"));
  EXPECT_EQ(files_.read_file("SEEN.SYS").substr(84, 12), "MARY JENKINS");
  EXPECT_EQ(static_cast<std::uint8_t>(files_.read_file("USERS")[user_offset::kSecurity]), 42);
  EXPECT_EQ(session().caller_name, "MARY JENKINS");
  EXPECT_EQ(session().caller_security, 42);
  EXPECT_EQ(console::console_state().command_buffer, "G");
  EXPECT_EQ(console::console_state().line_counter, 1);
}

TEST_F(RunProgramTest, NosaveLeavesPcboardFilesAlone) {
  env_.set("NOSAVE", "");
  session().pcboard_sys_path = "PCBOARD.SYS";
  run_program("true");
  EXPECT_FALSE(files_.has_file("PCBOARD.SYS"));
  EXPECT_FALSE(files_.has_file("USERS"));
}

}  // namespace
}  // namespace board
