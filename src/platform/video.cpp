// The text screen's cell buffer with its window, cursor, scrolling and the two writers, and
// the painter that turns changed cells into terminal output.  Owns the process's Screen.
#include "platform/video.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr std::uint8_t kBel = 7;
constexpr std::uint8_t kBs = 8;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCr = 13;

// The console's control bytes; every other byte is drawn.
constexpr bool is_control(std::uint8_t c) { return c == kBel || c == kBs || c == kLf || c == kCr; }

// PC colour numbers (blue = 1, red = 4) to ANSI colour numbers (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += digits[--len];
}

void append_goto(std::string& out, int row0, int column0) {
  out += "\x1b[";
  append_number(out, row0 + 1);
  out += ';';
  append_number(out, column0 + 1);
  out += 'H';
}

}  // namespace

Screen& screen() {
  static Screen s;
  return s;
}

// ---------------------------------------------------------------------------------------
// Screen

void Screen::reset(int rows) {
  rows_ = std::clamp(rows, kMinScreenRows, kMaxScreenRows);
  for (auto& row : cells_)
    for (auto& c : row) c = Cell{};
  left_ = 0;
  top_ = 0;
  right_ = kScreenColumns - 1;
  bottom_ = rows_ - 1;
  cx_ = 0;
  cy_ = 0;
  cursor_hidden_ = false;
  video_mode_ = 3;
  for (int r = 0; r < kMaxScreenRows; ++r) changed_[r] = true;
  any_changed_ = true;
}

bool Screen::set_window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > rows_ || left > right ||
      top > bottom)
    return false;
  left_ = left - 1;
  top_ = top - 1;
  right_ = right - 1;
  bottom_ = bottom - 1;
  cx_ = left_;
  cy_ = top_;
  cursor_hidden_ = false;
  return true;
}

bool Screen::goto_xy(int x, int y) {
  const int column = left_ + x - 1;
  const int row = top_ + y - 1;
  if (x < 1 || y < 1 || column > right_ || row > bottom_) return false;
  cx_ = column;
  cy_ = row;
  cursor_hidden_ = false;
  return true;
}

void Screen::clear_window(std::uint8_t attr) {
  for (int r = top_; r <= bottom_; ++r) {
    for (int c = left_; c <= right_; ++c) cells_[r][c] = Cell{' ', attr};
    touch(r);
  }
  cx_ = left_;
  cy_ = top_;
  cursor_hidden_ = false;
}

void Screen::clear_to_eol(std::uint8_t attr) {
  for (int c = cx_; c <= right_; ++c) cells_[cy_][c] = Cell{' ', attr};
  touch(cy_);
}

void Screen::hide_cursor() {
  cursor_hidden_ = true;
  any_changed_ = true;
}

std::string Screen::row_text(int row) const {
  std::string s;
  for (int c = 0; c < kScreenColumns; ++c) s += static_cast<char>(cells_[row - 1][c].ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void Screen::clear_changes() {
  std::memset(changed_, 0, sizeof changed_);
  any_changed_ = false;
}

void Screen::write(std::string_view text, std::uint8_t attr, VideoWriter writer) {
  if (text.empty()) return;
  cursor_hidden_ = false;
  any_changed_ = true;  // the cursor moves even when no cell changes
  if (writer == VideoWriter::kDirect)
    write_direct(text, attr);
  else
    write_bios(text, attr);
}

void Screen::line_feed(std::uint8_t attr) {
  if (cy_ < bottom_) {
    ++cy_;
    return;
  }
  // Both writers scroll alike: the BIOS scroll service moves the window's rows as one block
  // too.  Move them up in memory, blank the bottom one.
  const std::size_t width = static_cast<std::size_t>(right_ - left_ + 1);
  for (int r = top_; r < bottom_; ++r) {
    std::memmove(&cells_[r][left_], &cells_[r + 1][left_], width * sizeof(Cell));
    touch(r);
  }
  for (int c = left_; c <= right_; ++c) cells_[bottom_][c] = Cell{' ', attr};
  touch(bottom_);
}

void Screen::write_direct(std::string_view text, std::uint8_t attr) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t c = p[i];
    if (is_control(c)) {
      switch (c) {
        case kBel:
          video().bell();
          break;
        case kBs:
          if (cx_ > left_) --cx_;
          break;
        case kLf:
          line_feed(attr);
          break;
        default:  // CR
          cx_ = left_;
          break;
      }
      ++i;
      continue;
    }
    // A run of drawn bytes: copy what fits on the row, then wrap.
    std::size_t end = i + 1;
    while (end < n && !is_control(p[end])) ++end;
    while (i < end) {
      const std::size_t room = static_cast<std::size_t>(right_ - cx_ + 1);
      const std::size_t count = std::min(room, end - i);
      Cell* out = &cells_[cy_][cx_];
      for (std::size_t k = 0; k < count; ++k) out[k] = Cell{p[i + k], attr};
      touch(cy_);
      i += count;
      cx_ += static_cast<int>(count);
      if (cx_ > right_) {
        cx_ = left_;
        line_feed(attr);
      }
    }
  }
}

void Screen::bios_set_cursor(int column0, int row0) {
  cx_ = column0;
  cy_ = row0;
}

void Screen::bios_write_char_attr(std::uint8_t ch, std::uint8_t attr) {
  cells_[cy_][cx_] = Cell{ch, attr};
  touch(cy_);
}

void Screen::write_bios(std::string_view text, std::uint8_t attr) {
  for (char ch : text) {
    const auto c = static_cast<std::uint8_t>(ch);
    switch (c) {
      case kBel:
        video().bell();
        break;
      case kBs:
        if (cx_ > left_) bios_set_cursor(cx_ - 1, cy_);
        break;
      case kLf:
        line_feed(attr);
        bios_set_cursor(cx_, cy_);
        break;
      case kCr:
        bios_set_cursor(left_, cy_);
        break;
      default:
        bios_write_char_attr(c, attr);
        if (cx_ < right_) {
          bios_set_cursor(cx_ + 1, cy_);
        } else {
          bios_set_cursor(left_, cy_);
          line_feed(attr);
        }
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// ScreenPainter

void ScreenPainter::sgr_for(std::uint8_t attr, std::string& out) {
  const int fg = kAnsiColour[attr & 7];
  const int bg = kAnsiColour[(attr >> 4) & 7];
  out += "\x1b[0;";
  out += (attr & 0x08) ? '9' : '3';
  out += static_cast<char>('0' + fg);
  out += ";4";
  out += static_cast<char>('0' + bg);
  if (attr & 0x80) out += ";5";
  out += 'm';
}

std::string ScreenPainter::paint(Screen& s, int term_rows, int term_columns) {
  std::string out;
  const int rows = term_rows > 0 ? std::min(s.rows(), term_rows) : s.rows();
  const int columns = term_columns > 0 ? std::min(kScreenColumns, term_columns) : kScreenColumns;
  const bool full = !valid_ || painted_rows_ != rows;
  if (full) {
    out += "\x1b[0m\x1b[2J";
    valid_ = true;
    painted_rows_ = rows;
  } else if (!s.changed()) {
    return out;
  }

  int attr = -1;                     // the terminal's current attribute, -1 unknown
  int term_row = -1, term_col = -1;  // where the terminal's cursor is, -1 unknown
  char glyph[4];
  for (int r = 0; r < rows; ++r) {
    if (!full && !s.row_changed(r)) continue;
    for (int c = 0; c < columns; ++c) {
      const Cell& cell = s.cell(c + 1, r + 1);
      if (!full && cell == shadow_[r][c]) continue;
      if (term_row != r || term_col != c) append_goto(out, r, c);
      if (cell.attr != attr) {
        sgr_for(cell.attr, out);
        attr = cell.attr;
      }
      out.append(glyph, static_cast<std::size_t>(cp437_to_utf8(cell.ch, glyph)));
      shadow_[r][c] = cell;
      term_row = r;
      term_col = c + 1;
      // After the last column the terminal holds a pending wrap: position afresh.
      if (term_col >= columns) term_row = -1;
    }
  }
  s.clear_changes();

  const int cursor_row = s.window_top() + s.where_y() - 2;
  const int cursor_col = s.window_left() + s.where_x() - 2;
  if (s.cursor_hidden() || cursor_row >= rows || cursor_col >= columns) {
    out += "\x1b[?25l";
  } else {
    append_goto(out, cursor_row, cursor_col);
    out += "\x1b[?25h";
  }
  return out;
}

int ScreenPainter::finish(char* out) const {
  static constexpr char kHead[] = "\x1b[0m\x1b[?25h\x1b[";
  if (!valid_) return 0;
  int len = 0;
  for (const char* p = kHead; *p; ++p) out[len++] = *p;
  int n = std::clamp(painted_rows_, 1, 999);
  char digits[4];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (d > 0) out[len++] = digits[--d];
  out[len++] = ';';
  out[len++] = '1';
  out[len++] = 'H';
  out[len++] = '\r';
  out[len++] = '\n';
  return len;
}

}  // namespace platform
