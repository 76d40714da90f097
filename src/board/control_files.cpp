// The door's control files: the debug capture file, $DOOR.CMD and $DOOR.RES, and the
// program runner that writes PCBoard's files before another program runs and reads them
// after.  Owns the capture file and the work-file names.
#include "board/control_files.h"

#include <optional>
#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/dos_files.h"
#include "board/errors.h"
#include "board/host.h"
#include "board/host_paths.h"
#include "board/logoff.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "console/display_files.h"
#include "console/macros.h"
#include "console/output.h"
#include "console/strings.h"
#include "line/serial.h"
#include "line/text_file.h"
#include "line/text_reader.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace board {
namespace {

// "/e:1000 /c ": a 1000-byte environment, run the command and return.
constexpr std::string_view kComspecPrefix = "/e:1000 /c ";
// DOS command lines hold at most 125 characters after the program name.
constexpr std::size_t kCommandLineLimit = 125;
constexpr int kResultFileMode = 5;
constexpr std::uint16_t kCommandLineRoom = 255;  // 254 characters

// The capture file itself stays inside this module: the header is read by files that may
// not see the link layer's types.
line::TextFile& capture_file() {
  static line::TextFile file;
  return file;
}

struct CaptureState {
  bool writing = false;  // a write to the capture file is under way
};
CaptureState& capture_state() {
  static CaptureState state;
  return state;
}

constexpr int kDiskWriteError = 101;

// Wraps a word in single quotes for /bin/sh, so nothing in it (a caller's name from a macro,
// the $ of $$LOGOFF.BAT) is taken as shell syntax.
std::string shell_quoted(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

bool ends_with_bat(std::string_view word) {
  if (word.size() < 4) return false;
  std::string_view ext = word.substr(word.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'b' && (ext[2] | 0x20) == 'a' &&
         (ext[3] | 0x20) == 't';
}

// Without a command processor the command runs under /bin/sh as plain words: the program
// (a DOS path is looked up through the drive mapping; a batch file is a script for sh) and
// its arguments, each quoted, so no text expanded into the command can change what runs.
std::string shell_command(std::string_view command) {
  std::string out;
  bool first = true;
  std::size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && command[i] == ' ') ++i;
    std::size_t start = i;
    while (i < command.size() && command[i] != ' ') ++i;
    if (i == start) break;
    std::string_view word = command.substr(start, i - start);
    if (!out.empty()) out += ' ';
    if (first) {
      first = false;
      std::string host = host_file_path(word);
      if (!host.empty()) {
        if (ends_with_bat(word)) out += "/bin/sh ";
        out += shell_quoted(host);
        continue;
      }
    }
    out += shell_quoted(word);
  }
  return out;
}

}  // namespace

ControlFileState& control_files() {
  static ControlFileState state;
  return state;
}

void reset_control_files() {
  if (capture_file().mode != line::TextMode::kClosed) line::text_close(capture_file());
  control_files() = ControlFileState{};
  capture_state() = CaptureState{};
  control_files().debug_capture = platform::env_value("PRODEBUG") == "ON";
}

void set_work_file_names() {
  ControlFileState& c = control_files();
  const BoardConfig& config = board_config();
  SessionState& s = session();

  console::PString<50> scratch =
      console::word_text(caller_record().bytes[user_offset::kScratchNum]);
  scratch += config.compressed_ext;
  console::upcase_text(scratch);
  c.scratch_name = scratch;
  c.mail_name = scratch;
  // The root directory of the current drive.
  c.result_path = "\\$DOOR.RES";
  c.command_file_path = console::join_path(s.system_dir, "$DOOR.CMD");

  std::optional<std::string> capfile = platform::environment().get("CAPFILE");
  if (capfile) {
    c.capture_path = *capfile;
  } else {
    c.capture_path = "DEBUG";
    if (config.multi_node) c.capture_path += config.node_id;
    c.capture_path += ".OUT";
  }
}

void open_capture() {
  ControlFileState& c = control_files();
  if (capture_file().mode != line::TextMode::kClosed) return;
  line::assign_shared_text(capture_file(), c.capture_path);
  c.debug_capture = line::text_append(capture_file()) == 0;
}

void close_capture() {
  ControlFileState& c = control_files();
  if (capture_file().mode == line::TextMode::kClosed) return;
  line::text_close(capture_file());
  c.debug_capture = false;
}

// A DOS error met while the capture file itself is written is reported on the local
// screen: the report must not go back into the write that failed.
bool capture_open() {
  return capture_file().mode == line::TextMode::kOutput && !capture_state().writing;
}

void capture_write(std::string_view text) {
  line::TextFile& file = capture_file();
  if (!capture_open()) return;
  // Written through at once, so that the capture shows everything up to a crash or a hang.
  capture_state().writing = true;
  dos_file_state().short_write = false;
  line::text_write(file, text);
  line::text_flush(file);
  capture_state().writing = false;
  if (!dos_file_state().short_write) return;
  // The file is given up without writing again (what is lost is lost), and a failed write
  // ends the door as one on the local screen does, except while it is ending already.
  dos_close(file.handle);
  file.handle = -1;
  file.mode = line::TextMode::kClosed;
  control_files().debug_capture = false;
  if (!error_state().in_fatal) runtime_error(kDiskWriteError);
}

void read_door_cmd() {
  console::ConsoleState& console = console::console_state();
  console.command_buffer.clear();
  std::string_view path = control_files().command_file_path;
  if (!file_exists(path)) return;
  line::reader_open(path);
  if (!line::text_reader().reader_open_ok) return;
  console::Text line = line::reader_read_line(kCommandLineRoom);
  if (!line::is_eof_marker(line)) console.command_buffer = line;
  line::reader_close();
  // The command acts once.
  dos_delete(path);
}

void show_result_file() {
  std::string_view path = control_files().result_path;
  if (!file_exists(path)) return;
  console::beep();
  console::display_file_mode(path, kResultFileMode);
  dos_delete(path);
  console::new_line();
}

void run_program(std::string_view command) {
  line::serial_drain();
  console::Text expanded = command;
  console::expand_macros(expanded);

  std::string line(kComspecPrefix);
  line += expanded.view();
  if (line.size() > kCommandLineLimit) {
    report_line("WARNING: COMMAND LINE TOO LONG!", true);
    report_line(std::string_view(line).substr(0, 128), true);
    report_line("PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES.", true);
    line.clear();
  }

  bool save = !platform::environment().get("NOSAVE").has_value();
  if (save) {
    host().save_caller();
    write_caller_info();
    line::serial_close();
  }
  if (!line.empty()) {
    // A program that cannot be started is not reported: the door goes on as after a run.
    std::string comspec(session().comspec.view());
    if (comspec.empty())
      platform::run_command(comspec, shell_command(expanded.view()));
    else
      platform::run_command(comspec, line);
  }
  if (save) {
    line::serial_open();
    host().read_caller();
    host().load_caller();
  }
  console::console_state().line_counter = 1;
  read_door_cmd();
  refresh_node_status();
  show_result_file();
}

}  // namespace board
