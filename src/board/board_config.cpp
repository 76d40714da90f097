// The values of PCBOARD.DAT, read once at start-up through the text reader: each value is
// known only by its line number.  Owns the board's settings.
#include "board/board_config.h"

#include <string_view>

#include "board/caller_info.h"
#include "board/errors.h"
#include "board/session.h"
#include "console/strings.h"
#include "line/local_screen.h"
#include "line/text_reader.h"
#include "platform/first_use.h"

namespace board {

namespace {
constinit platform::FirstUse<BoardConfig> g_board_config;
}  // namespace

BoardConfig& board_config() { return g_board_config.get(); }

void reset_board_config() { board_config() = BoardConfig{}; }

namespace {

constexpr std::uint16_t kOpenCode = 108;
constexpr int kLastLineUsed = 119;
constexpr std::uint16_t kWholeLine = 255;  // 254 characters
constexpr std::size_t kDefaultColourLimit = 12;

// A line that is missing because the file ended early reads as empty.
std::string text_line() {
  console::Text line = line::reader_read_line(kWholeLine);
  if (line::is_eof_marker(line)) return std::string();
  return line.str();
}

std::string setting_line() {
  console::Text line = line::reader_read_setting(kWholeLine);
  if (line::is_eof_marker(line)) return std::string();
  return line.str();
}

std::string first(std::string text, std::size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

// PCBoard writes "-1" for on and "0" for off; "Y" also counts.
bool switch_line() { return line::reader_read_flag(); }

std::int16_t number_line() { return line::reader_read_int(); }

// The fourth character names the port: COM1 (or COM1:, as PCBoard's setup writes it) is 1,
// NONE is 0.  Anything else gives no port rather than a digit value out of range.
std::int16_t comm_port_of(std::string_view line) {
  if (line.size() < 4) return 0;
  char c = line[3];
  if (c >= '0' && c <= '9') return static_cast<std::int16_t>(c - '0');
  return 0;
}

// Only the 14.x versions are known: the version number stands at characters 21 and 22.
void check_version(std::string_view line) {
  if (line.size() < 22 || line[20] != '1' || line[21] != '4')
    line::ansi_screen_filter("Warning: not tested with this version of PCBoard!\r\n");
}

void set_default_colour(BoardConfig& c) {
  std::string intensity = c.intensity_text == "1" ? std::string("0;1") : c.intensity_text;
  c.default_colour = first(intensity + ";" + c.colour_text, kDefaultColourLimit);
  line::ansi_screen_filter("\x1b[" + c.default_colour + "m");
}

void read_line(BoardConfig& c, int n) {
  switch (n) {
    case 2:
      c.sysop_name = text_line();
      break;
    case 5:
      c.local_graphics = switch_line();
      break;
    case 29:
      c.users_path = text_line();
      break;
    case 30:
      c.caller_log_path = text_line();
      break;
    case 33:
      c.access_list = text_line();
      break;
    case 41:
      c.line41 = text_line();
      break;
    case 47:
      c.logoff_display = text_line();
      break;
    case 52:
      c.comm_port = comm_port_of(setting_line());
      break;
    case 56:
      c.offhook_command = text_line();
      break;
    case 57:
      c.ignore_cts = switch_line();
      break;
    case 61:
      c.offhook_on_logoff = switch_line();
      break;
    case 71:
      c.allow_all_chars = switch_line();
      break;
    case 78:
      c.exit_after_call = switch_line();
      break;
    case 81:
      c.enforce_expiration = switch_line();
      break;
    case 82:
      c.escape_is_key = switch_line();
      break;
    case 89:
      c.keyboard_timeout_minutes = number_line();
      break;
    case 90:
      c.multi_node = switch_line();
      break;
    case 91:
      c.node_id = text_line();
      break;
    case 93:
      c.line93 = number_line();
      break;
    case 94:
      c.board_name = text_line();
      break;
    case 96:
      c.compressed_ext = first(text_line(), 4);
      break;
    case 110:
      c.colour_text = first(text_line(), 10);
      break;
    case 111:
      c.intensity_text = first(text_line(), 4);
      set_default_colour(c);
      break;
    case 112:
      c.event_active = switch_line();
      break;
    case 113:
      c.event_time = first(setting_line(), 7);
      break;
    case 114:
      c.event_margin = number_line();
      break;
    case 116:
      c.event_slides = switch_line();
      break;
    case 119:
      c.printer_port = number_line();
      break;
    default:
      if (n >= 97 && n <= 106) {
        c.sysop_keys[n - 97] = text_line();
      } else {
        line::reader_skip_line();
      }
      break;
  }
}

}  // namespace

void read_board_config() {
  BoardConfig& c = board_config();
  SessionState& s = session();

  console::PString<50> path = console::join_path(s.system_dir, "PCBOARD.DAT");
  line::reader_open(path);
  if (!line::text_reader().reader_open_ok) open_failed(kOpenCode);

  c.version_line = setting_line();
  check_version(c.version_line);
  for (int n = 2; n <= kLastLineUsed; ++n) read_line(c, n);
  line::reader_close();
  c.texts_read = true;

  if (c.multi_node) c.caller_log_path += c.node_id;
  c.seven_bit_mode = caller_info().main[caller_offset::kGraphics] == '7';
  c.highest_conference = 0;
}

}  // namespace board
