// The text screen's cell buffer with its window, cursor, scrolling and the two writers, and
// the painter that turns changed cells into terminal output.  Owns the process's Screen.
#include "platform/video.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/byte_scan.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/first_use.h"

namespace platform {

namespace {

constexpr std::uint8_t kBel = 7;
constexpr std::uint8_t kBs = 8;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCr = 13;

// The console's control bytes; every other byte is drawn.
// One compare for the drawn bytes above CR: every byte of the output passes here.
constexpr std::uint32_t kControlBits = 1u << kBel | 1u << kBs | 1u << kLf | 1u << kCr;
constexpr bool is_control(std::uint8_t c) { return c <= kCr && ((kControlBits >> c) & 1u) != 0; }

// Draws the bytes at p into the cells at out, in attr, up to the first control byte and at
// most `room` of them; how many it drew.
std::size_t draw_run(Cell* out, const std::uint8_t* p, std::size_t room, std::uint8_t attr) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1);
  const std::size_t count = span_without(p, room, kBel, kBs, kLf, kCr);
  std::size_t k = 0;
#if defined(__SSE2__)
  // Sixteen bytes and sixteen attributes, interleaved into sixteen cells.
  const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
  const auto draw16 = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(v, attrs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(v, attrs));
  };
  for (; k + 16 <= count; k += 16) draw16(k);
  if (k < count && count >= 16) {
    draw16(count - 16);  // the last sixteen again, the same cells drawn twice
    return count;
  }
#endif
  for (; k < count; ++k) out[k] = Cell{p[k], attr};
  return count;
}

// Blanks `count` cells in `attr`: a copy of a row of them, made again only when the
// attribute changes (a scroll blanks a row at every line of a display).
void blank_cells(Cell* out, int count, std::uint8_t attr) {
  static Cell blanks[kScreenColumns];
  static int blanks_attr = -1;
  if (count <= 0) return;
  if (blanks_attr != attr) {
    for (Cell& c : blanks) c = Cell{' ', attr};
    blanks_attr = attr;
  }
  std::memcpy(out, blanks, static_cast<std::size_t>(count) * sizeof(Cell));
}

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

namespace {
constinit FirstUse<Screen> g_screen;
}  // namespace

Screen& screen() { return g_screen.get(); }

namespace {
ResizeHandler g_resize_handler = nullptr;
}  // namespace

void set_resize_handler(ResizeHandler handler) { g_resize_handler = handler; }
ResizeHandler resize_handler() { return g_resize_handler; }

void show_screen() { video().show(screen()); }

// ---------------------------------------------------------------------------------------
// Screen

void Screen::reset(int rows) {
  rows_ = std::clamp(rows, kMinScreenRows, kMaxScreenRows);
  for (auto& row : cells_)
    for (auto& c : row) c = Cell{};
  for (int r = 0; r < kMaxScreenRows; ++r) order_[r] = static_cast<std::uint8_t>(r);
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
  scroll_lines_ = 0;
  scroll_mixed_ = false;
}

void Screen::resize(int rows) {
  rows = std::clamp(rows, kMinScreenRows, kMaxScreenRows);
  if (rows == rows_) return;
  const int old_rows = rows_;
  // Rows that would fall off below the cursor go up instead, so its row stays in sight.
  const int shift = std::max(0, cy_ - (rows - 1));
  if (shift > 0) {
    std::rotate(order_, order_ + shift, order_ + old_rows);
    cy_ -= shift;
  }
  for (int r = std::min(old_rows - shift, rows); r < kMaxScreenRows; ++r)
    std::fill_n(row_cells(r), kScreenColumns, Cell{});
  const bool to_bottom = bottom_ == old_rows - 1;
  const bool above_bar = bottom_ == old_rows - 3;
  rows_ = rows;
  if (to_bottom) bottom_ = rows - 1;
  if (above_bar) bottom_ = rows - 3;
  bottom_ = std::min(bottom_, rows - 1);
  top_ = std::min(top_, bottom_);
  cy_ = std::clamp(cy_, top_, bottom_);
  for (int r = 0; r < kMaxScreenRows; ++r) changed_[r] = true;
  any_changed_ = true;
  scroll_mixed_ = scroll_lines_ > 0;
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
  any_changed_ = true;  // the cursor moved: the painter must move the terminal's too
  return true;
}

bool Screen::goto_xy(int x, int y) {
  const int column = left_ + x - 1;
  const int row = top_ + y - 1;
  if (x < 1 || y < 1 || column > right_ || row > bottom_) return false;
  cx_ = column;
  cy_ = row;
  cursor_hidden_ = false;
  any_changed_ = true;
  return true;
}

void Screen::clear_window(std::uint8_t attr) {
  for (int r = top_; r <= bottom_; ++r) {
    blank_cells(row_cells(r) + left_, right_ - left_ + 1, attr);
    touch(r);
  }
  cx_ = left_;
  cy_ = top_;
  cursor_hidden_ = false;
}

void Screen::clear_to_eol(std::uint8_t attr) {
  blank_cells(row_cells(cy_) + cx_, right_ - cx_ + 1, attr);
  touch(cy_);
}

void Screen::hide_cursor() {
  cursor_hidden_ = true;
  any_changed_ = true;
}

std::string Screen::row_text(int row) const {
  std::string s;
  const Cell* cells = row_cells(row - 1);
  for (int c = 0; c < kScreenColumns; ++c) s += static_cast<char>(cells[c].ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void Screen::clear_changes() {
  std::memset(changed_, 0, sizeof changed_);
  any_changed_ = false;
  scroll_lines_ = 0;
  scroll_mixed_ = false;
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
  // too.  Whole rows turn the row order, part rows move their cells; the bottom one is
  // blanked.  The painter is told, so that it can scroll the terminal the same way instead
  // of drawing every row again.
  const bool full_width = left_ == 0 && right_ == kScreenColumns - 1;
  if (scroll_lines_ == 0) {
    scroll_top_ = top_;
    scroll_bottom_ = bottom_;
    scroll_full_width_ = full_width;
  } else if (scroll_top_ != top_ || scroll_bottom_ != bottom_ || scroll_full_width_ != full_width) {
    scroll_mixed_ = true;
  }
  ++scroll_lines_;
  if (full_width) {
    const std::uint8_t top_row = order_[top_];
    std::memmove(order_ + top_, order_ + top_ + 1, static_cast<std::size_t>(bottom_ - top_));
    order_[bottom_] = top_row;
  } else {
    const std::size_t width = static_cast<std::size_t>(right_ - left_ + 1);
    for (int r = top_; r < bottom_; ++r)
      std::memcpy(row_cells(r) + left_, row_cells(r + 1) + left_, width * sizeof(Cell));
  }
  std::fill_n(changed_ + top_, bottom_ - top_ + 1, true);
  any_changed_ = true;
  blank_cells(row_cells(bottom_) + left_, right_ - left_ + 1, attr);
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
    // A run of drawn bytes: what fits on the row, then wrap.
    const std::size_t room = std::min(static_cast<std::size_t>(right_ - cx_ + 1), n - i);
    const std::size_t count = draw_run(row_cells(cy_) + cx_, p + i, room, attr);
    touch(cy_);
    i += count;
    cx_ += static_cast<int>(count);
    if (cx_ > right_) {
      cx_ = left_;
      line_feed(attr);
    }
  }
}

void Screen::bios_set_cursor(int column0, int row0) {
  cx_ = column0;
  cy_ = row0;
}

void Screen::bios_write_char_attr(std::uint8_t ch, std::uint8_t attr) {
  row_cells(cy_)[cx_] = Cell{ch, attr};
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

namespace {

// The UTF-8 form of every CP437 byte, made once.
struct GlyphTable {
  char bytes[256][4];
  std::uint8_t length[256];
  GlyphTable() {
    for (int b = 0; b < 256; ++b)
      length[b] = static_cast<std::uint8_t>(cp437_to_utf8(static_cast<std::uint8_t>(b), bytes[b]));
  }
};

const GlyphTable& glyphs() {
  static const GlyphTable table;
  return table;
}

// Below this many lines a scroll is sent as line feeds at the region's bottom; from it on as
// one scroll-up sequence.
constexpr int kLineFeedScrollLimit = 4;

}  // namespace

std::string ScreenPainter::paint(Screen& s, int term_rows, int term_columns) {
  std::string out;
  paint_into(s, term_rows, term_columns, out);
  return out;
}

void ScreenPainter::move_to(int row0, int column0, std::string& out) {
  if (row_ == row0 && column_ == column0) return;
  if (row_ == row0 && column_ >= 0 && column_ < column0) {
    // Forward on the same row.
    out += "\x1b[";
    if (column0 - column_ > 1) append_number(out, column0 - column_);
    out += 'C';
  } else if (row0 == row_ + 1 && row_ >= 0 && column0 == 0) {
    out += "\r\n";  // never at the bottom row: the row below exists
  } else {
    append_goto(out, row0, column0);
  }
  row_ = row0;
  column_ = column0;
}

void ScreenPainter::set_attr(std::uint8_t attr, std::string& out) {
  if (attr_ == attr) return;
  sgr_for(attr, out);
  attr_ = attr;
}

// The screen's scrolling since the last paint, done by the terminal: the shadow moves with
// it and the rows that come in are unknown until painted.
void ScreenPainter::scroll_terminal(const Screen& s, int rows, std::string& out) {
  const int lines = s.scrolled_lines();
  if (lines == 0 || !s.scrolled_full_width()) return;
  const int top = s.scrolled_top();
  if (top >= rows) return;
  const int bottom = std::min(s.scrolled_bottom(), rows - 1);
  const int height = bottom - top + 1;
  if (lines < height) {
    // The rows that come in are blank in the terminal's own colours; they are painted anyway.
    if (attr_ != -1) {
      out += "\x1b[0m";
      attr_ = -1;
    }
    const bool region = top != 0 || bottom != rows - 1;
    if (region) {
      out += "\x1b[";
      append_number(out, top + 1);
      out += ';';
      append_number(out, bottom + 1);
      out += 'r';
    }
    if (lines < kLineFeedScrollLimit) {
      append_goto(out, bottom, 0);
      out.append(static_cast<std::size_t>(lines), '\n');
    } else {
      out += "\x1b[";
      append_number(out, lines);
      out += 'S';
    }
    if (region) out += "\x1b[r";  // which also sends the cursor home
    row_ = -1;
    column_ = -1;
    std::memmove(&shadow_[top][0], &shadow_[top + lines][0],
                 static_cast<std::size_t>(height - lines) * sizeof shadow_[0]);
    std::memmove(&unknown_[top], &unknown_[top + lines], static_cast<std::size_t>(height - lines));
  }
  for (int r = std::max(top, bottom - lines + 1); r <= bottom; ++r) unknown_[r] = true;
}

void ScreenPainter::paint_row(const Screen& s, int r, int columns, std::string& out) {
  const Cell* row = &s.cell(1, r + 1);
  Cell* shadow = shadow_[r];
  const bool unknown = unknown_[r];
  if (!unknown && std::memcmp(row, shadow, static_cast<std::size_t>(columns) * sizeof(Cell)) == 0)
    return;
  unknown_[r] = false;
  // Where the row ends in blanks of one colour, erasing to its end paints them at once.
  int blank_from = columns;
  while (blank_from > 0 && row[blank_from - 1].ch == ' ' &&
         row[blank_from - 1].attr == row[columns - 1].attr)
    --blank_from;
  const GlyphTable& g = glyphs();
  for (int c = 0; c < columns; ++c) {
    const Cell cell = row[c];
    if (!unknown && cell == shadow[c]) continue;
    if (c >= blank_from && columns - c > 3) {
      move_to(r, c, out);
      set_attr(cell.attr, out);
      out += "\x1b[K";
      for (int k = c; k < columns; ++k) shadow[k] = row[k];
      return;
    }
    move_to(r, c, out);
    set_attr(cell.attr, out);
    out.append(g.bytes[cell.ch], g.length[cell.ch]);
    shadow[c] = cell;
    // After the last column the terminal holds a pending wrap: position afresh.
    column_ = c + 1 < columns ? c + 1 : -1;
    if (column_ < 0) row_ = -1;
  }
}

void ScreenPainter::paint_into(Screen& s, int term_rows, int term_columns, std::string& out) {
  const int rows = term_rows > 0 ? std::min(s.rows(), term_rows) : s.rows();
  const int columns = term_columns > 0 ? std::min(kScreenColumns, term_columns) : kScreenColumns;
  const bool full = !valid_ || painted_rows_ != rows || painted_columns_ != columns;
  if (full) {
    out += "\x1b[0m\x1b[2J";
    valid_ = true;
    painted_rows_ = rows;
    painted_columns_ = columns;
    attr_ = -1;
    row_ = -1;
    column_ = -1;
    cursor_shown_ = -1;
    for (int r = 0; r < kMaxScreenRows; ++r) unknown_[r] = true;
  } else if (!s.changed()) {
    return;
  } else {
    scroll_terminal(s, rows, out);
  }

  for (int r = 0; r < rows; ++r)
    if (unknown_[r] || s.row_changed(r)) paint_row(s, r, columns, out);
  s.clear_changes();

  const int cursor_row = s.window_top() + s.where_y() - 2;
  const int cursor_col = s.window_left() + s.where_x() - 2;
  if (s.cursor_hidden() || cursor_row >= rows || cursor_col >= columns) {
    if (cursor_shown_ != 0) out += "\x1b[?25l";
    cursor_shown_ = 0;
  } else {
    move_to(cursor_row, cursor_col, out);
    if (cursor_shown_ != 1) out += "\x1b[?25h";
    cursor_shown_ = 1;
  }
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

// ---------------------------------------------------------------------------------------
// PacedPainter

bool PacedPainter::due() const {
  return !painted_ || clock().coarse_ms() - last_paint_ms_ >= kPaintIntervalMs;
}

void PacedPainter::refresh(Screen& s, int term_rows, int term_columns, std::string& out) {
  if (due()) show(s, term_rows, term_columns, out);
}

void PacedPainter::show(Screen& s, int term_rows, int term_columns, std::string& out) {
  const std::size_t before = out.size();
  painter_.paint_into(s, term_rows, term_columns, out);
  // Only a paint that sent something starts the interval: a keystroke after a quiet spell
  // is painted at once.
  if (out.size() == before) return;
  painted_ = true;
  last_paint_ms_ = clock().coarse_ms();
}

}  // namespace platform
