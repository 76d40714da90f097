// Display files: the variant for the caller's graphics, language and security level, read in
// blocks with @X codes turned into colour as they are read, shown line by line under the more
// prompt; help topics, the logoff file and a program's result file.  Owns DisplayFilesState.
#include "console/display_files.h"

#include <algorithm>
#include <string>

#include "board/dos_files.h"
#include "board/logoff.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "console/colours.h"
#include "console/console_state.h"
#include "console/input.h"
#include "console/macros.h"
#include "console/output.h"
#include "console/paging.h"
#include "console/strings.h"
#include "line/dos_memory.h"
#include "platform/byte_scan.h"

namespace console {

namespace {

DisplayFilesState g_display_files;

constexpr int kModeFile = kDisplayOrdinary;
constexpr int kModeLogoff = kDisplayLogoff;
constexpr int kModeHelp = kDisplayHelp;
constexpr int kModeResult = kDisplayResult;
constexpr int kModeCallerText = kDisplayCallerText;

constexpr std::uint8_t kEndOfFile = 26;     // the DOS end-of-file mark
constexpr std::size_t kLongLine = 250;      // a longer line is shown in parts
constexpr std::uint16_t kMaxBuffer = 4096;  // bytes read at a time

// One display in progress.  Displays nest (a more prompt inside a file may show PROMORE),
// so each call keeps its own.
struct Display {
  int handle = -1;
  std::uint8_t* buffer = nullptr;
  std::uint16_t size = 0;
  std::uint16_t pos = 0;
  std::uint16_t end = 0;
  Text line;
  bool macros = true;
  int line_count = 0;
  int mode = kModeFile;
  PString<40> help_topic;
  bool showing = true;
  bool done = false;
  bool at_end = false;
};

std::uint8_t next_byte(Display& d) {
  if (d.pos >= d.end) {
    // A read of nothing leaves the end mark in place.
    d.buffer[0] = kEndOfFile;
    const int n = board::dos_read(d.handle, d.buffer, d.size);
    if (n <= 0) d.buffer[0] = kEndOfFile;
    d.end = static_cast<std::uint16_t>(n > 0 ? n : 1);
    d.pos = 0;
  }
  return d.buffer[d.pos++];
}

void rewind(Display& d) {
  // A caller who is gone gets no more rounds of a help file.
  if (board::session().logoff_pending) {
    d.done = true;
    return;
  }
  board::dos_seek(d.handle, 0, 0);
  d.pos = d.end;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

void help_line(Display& d) {
  ConsoleState& cs = console_state();
  const std::string_view l = d.line.view();
  if (!d.showing) {
    if (starts_with(l, ":") && starts_with(l.substr(1), d.help_topic.view())) {
      d.showing = true;
      d.help_topic = l.substr(1);
    }
    return;
  }
  if (starts_with(l, "~~")) {
    wait_enter();
    d.help_topic.clear();
    d.showing = true;
    rewind(d);
  } else if (starts_with(l, "~")) {
    if (d.help_topic.empty()) {
      ask_optional("Topic:");
    } else {
      PString<80> label("[");
      label += d.help_topic;
      label += "] Subtopic:";
      ask_optional(label);
    }
    if (cs.command_buffer.empty()) {
      d.done = true;
      return;
    }
    upcase_text(cs.command_buffer);
    if (!d.help_topic.empty()) d.help_topic += " ";
    d.help_topic += cs.command_buffer;
    cs.command_buffer.clear();
    d.showing = false;
    rewind(d);
  } else if (!starts_with(l, ":")) {
    display_text(l);
  }
}

void output_line(Display& d) {
  if (d.mode == kModeCallerText) {
    // The @X codes were turned into colour as the line was read.
    display_raw(d.line);
    d.line.clear();
    return;
  }
  if (d.macros && d.mode != kModeHelp) expand_macros(d.line);
  if (d.line == "$NOMACS$") {
    d.macros = !d.macros;
  } else if (d.line == "$HELPFILE$") {
    d.mode = kModeHelp;
  } else if (d.mode == kModeHelp) {
    help_line(d);
  } else {
    display_raw(d.line);
  }
  d.line.clear();
}

// A result file names files by full paths; the caller sees the file names alone.
void result_line(Display& d) {
  d.line += " ";
  for (std::size_t i = 0; i < d.line.size(); ++i) {
    if (d.line[i] == '/') d.line.set(i, '\\');
  }
  if (d.macros) expand_macros(d.line);
  const std::string_view l = d.line.view();
  std::size_t i = 0;
  while (i < l.size()) {
    std::size_t blank = l.find(' ', i);
    const std::size_t stop = blank == std::string_view::npos ? l.size() : blank;
    Text word(l.substr(i, stop - i));
    if (word.view().find_first_of("\\:") != std::string_view::npos) word = file_name_only(word);
    if (blank != std::string_view::npos) word += " ";
    display_raw(word);
    i = stop + 1;
  }
}

void end_of_line(Display& d) {
  ++d.line_count;
  const bool stop = check_more();
  if (stop) d.line.clear();
  if (d.mode == kModeLogoff) {
    if (!d.line.empty() && d.line[0] == ';') d.line.set(0, ' ');
    display_text(d.line);
    new_line();
  } else if (d.mode == kModeResult) {
    result_line(d);
    new_line();
  } else {
    output_line(d);
    if (d.showing) new_line();
  }
  d.line.clear();
  if (stop) d.done = true;
}

// The part of a line read so far is shown without a line end.
void split_long_line(Display& d) {
  if (check_more()) {
    d.line.clear();
    d.done = true;
  } else {
    output_line(d);
  }
}

void add_byte(Display& d, std::uint8_t b) {
  d.line.push_back(b);
  const std::size_t n = d.line.size();
  if (n > 3 && d.line[n - 4] == '@' && d.line[n - 3] == 'X') {
    const std::string code(d.line.view().substr(n - 4));
    d.line.truncate(n - 4);
    const PString<30> sequence = translate_colour_code(code);
    // A colour sequence is longer than its code: show the line so far if it would not fit.
    if (d.line.size() + sequence.size() > Text::capacity()) {
      split_long_line(d);
      if (d.done) return;
    }
    d.line += sequence;
  }
  if (d.line.size() > kLongLine) split_long_line(d);
}

// Takes the bytes from the read position that add_byte would only append, all at once: up to
// the next line end, end mark or '@', and no further than a line may grow before it is shown
// in parts.  Not while one of the line's last three bytes is an '@' (a colour code may be
// ending).  False when there is no such run.
bool add_plain_run(Display& d) {
  const std::size_t have = d.line.size();
  if (d.pos >= d.end || have >= kLongLine) return false;
  const std::string_view tail = d.line.view().substr(have < 3 ? 0 : have - 3);
  if (tail.find('@') != std::string_view::npos) return false;
  const std::size_t room = std::min<std::size_t>(kLongLine - have, d.end - d.pos);
  const std::size_t n = platform::span_without(d.buffer + d.pos, room, '\r', '\n', kEndOfFile, '@');
  if (n == 0) return false;
  d.line += std::string_view(reinterpret_cast<const char*>(d.buffer + d.pos), n);
  d.pos = static_cast<std::uint16_t>(d.pos + n);
  return true;
}

PString<4> security_prefix() {
  std::string s = std::to_string(board::session().caller_security);
  while (s.size() < 3) s.insert(s.begin(), '0');
  return PString<4>(s);
}

// The variant for one suffix, or empty: the security variant first, then the plain name.
Text try_suffix(std::string_view name, std::string_view suffix) {
  std::string full(name);
  full += suffix.substr(0, 10);
  const std::size_t slash = full.find_last_of("\\:/");
  const std::size_t rest_at = slash == std::string::npos ? 0 : slash + 1;
  const std::string directory = full.substr(0, rest_at);
  const std::string rest = full.substr(rest_at);
  const std::size_t dot = rest.rfind('.');
  // Longer parts are cut, as DOS cuts them.
  std::string base = rest.substr(0, std::min<std::size_t>(dot, 8));
  const std::string ext = dot == std::string::npos ? std::string() : rest.substr(dot, 4);

  const std::size_t k = !suffix.empty() && suffix[0] == 'G' ? 4 : 3;
  if (base.size() > k && static_cast<unsigned char>(base[2]) > '9') {
    std::string secured = base;
    secured.replace(0, 3, security_prefix().view().substr(0, 3));
    const Text candidate(directory + secured + ext);
    if (board::file_exists(candidate)) return candidate;
  }
  const Text candidate(directory + base + ext);
  if (board::file_exists(candidate)) return candidate;
  return Text();
}

Text choose_file(std::string_view name) {
  const board::SessionState& ses = board::session();
  std::string language(ses.language_ext.view());
  Text chosen;
  if (ses.graphics_on) {
    chosen = try_suffix(name, "G" + language);
    if (chosen.empty()) chosen = try_suffix(name, "G");
  }
  if (chosen.empty()) chosen = try_suffix(name, language);
  if (chosen.empty()) chosen = try_suffix(name, "");
  return chosen;
}

}  // namespace

DisplayFilesState& display_files_state() { return g_display_files; }

void reset_display_files() { g_display_files = DisplayFilesState{}; }

void display_file(std::string_view name) { display_file_mode(name, kModeFile); }

void display_help(std::string_view name) { display_file_mode(name, kModeHelp); }

void display_file_mode(std::string_view name, int mode) {
  ConsoleState& cs = console_state();
  // A display that starts at the bottom of a full page asks "More:" first.
  if (check_more() || name.empty()) return;

  if (mode == kModeCallerText) {
    const Text exact(name.substr(0, 50));
    g_display_files.last_file = board::file_exists(exact) ? exact : Text();
  } else {
    g_display_files.last_file = choose_file(name.substr(0, 50));
  }
  if (g_display_files.last_file.empty()) return;

  Display d;
  d.mode = mode;
  d.handle = board::dos_open(g_display_files.last_file, 0);
  if (d.handle < 0) return;

  reset_colour();
  const std::uint32_t size = std::min<std::uint32_t>(kMaxBuffer, line::dos_largest_block() / 4);
  if (size < 1) {
    board::report_line("Can't allocate DISPLAY_FILE buffer!", true);
    board::dos_close(d.handle);
    return;
  }
  d.size = static_cast<std::uint16_t>(size);
  line::dos_get_mem(d.buffer, d.size);

  if (d.mode == kModeHelp && !cs.command_buffer.empty()) {
    d.help_topic = cs.command_buffer;
    d.showing = false;
  }

  while (!d.done) {
    // A more prompt inside the file must not re-send a colour from the file.
    cs.current_colour.clear();
    if (add_plain_run(d)) continue;
    const std::uint8_t b = next_byte(d);
    if (b == '\r') {
      // Lines end at the LF.
    } else if (b == '\n') {
      end_of_line(d);
    } else if (b == kEndOfFile) {
      output_line(d);
      d.done = true;
      d.at_end = true;
    } else {
      add_byte(d, b);
    }
    if (d.mode == kModeHelp && d.at_end && !d.showing) {
      display_plain_line("Sorry, help topic not available.");
      d.help_topic.clear();
      d.showing = true;
      d.at_end = false;
      d.done = false;
      rewind(d);
    }
    d.at_end = false;
  }

  output_line(d);
  board::dos_close(d.handle);
  line::dos_free_mem(d.buffer);
  board::refresh_status_bar();
  // An abandoned display is over.
  if (cs.line_counter >= kDisplayAbandoned) cs.line_counter = 1;
}

}  // namespace console
