// The PC's text screen: a cell buffer (character and attribute, 80 columns) with the text
// window, the cursor and scrolling that the BIOS and the CRT kept, two writers (direct video
// memory and BIOS calls) that draw the same cells, and the display the cells are painted on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_console.h"

namespace platform {

constexpr int kScreenColumns = 80;
// Terminals report any size; the door's row counts are bytes and its status bar wants a few
// rows of text above it.
constexpr int kMinScreenRows = 5;
constexpr int kMaxScreenRows = 100;
constexpr int kDefaultScreenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Which writer draws text: straight into video memory, or one BIOS call per character.
enum class VideoWriter { kDirect, kBios };

// The cell buffer.  Coordinates in the interface are 1-based; the window's are screen
// coordinates, the cursor's are relative to the window.
class Screen {
 public:
  Screen() { reset(kDefaultScreenRows); }

  // Blank colour screen of `rows` rows (clamped to kMinScreenRows..kMaxScreenRows), full
  // window, cursor home.
  void reset(int rows);
  int rows() const { return rows_; }

  // Window from (left, top) to (right, bottom); false and unchanged when it does not fit the
  // screen.  The cursor goes to the window's top left.
  bool set_window(int left, int top, int right, int bottom);
  int window_left() const { return left_ + 1; }
  int window_top() const { return top_ + 1; }
  int window_right() const { return right_ + 1; }
  int window_bottom() const { return bottom_ + 1; }

  int where_x() const { return cx_ - left_ + 1; }
  int where_y() const { return cy_ - top_ + 1; }
  // Moves the cursor within the window; false and unmoved when (x, y) lies outside it.
  bool goto_xy(int x, int y);

  void clear_window(std::uint8_t attr);
  void clear_to_eol(std::uint8_t attr);
  // Draws text at the cursor: 7 rings the bell, 8 moves left unless at the window's left
  // edge, 10 moves down (scrolling the window at its bottom), 13 returns to the left edge,
  // every other byte is shown with attr and the cursor wraps after the right edge.
  void write(std::string_view text, std::uint8_t attr, VideoWriter writer);

  // The hardware cursor put below the screen, where it is not seen, until the next write or
  // cursor move.
  void hide_cursor();
  bool cursor_hidden() const { return cursor_hidden_; }

  // BIOS video mode: 3 for colour text, 7 for the monochrome adapter.
  std::uint8_t video_mode() const { return video_mode_; }
  void set_video_mode(std::uint8_t mode) { video_mode_ = mode; }

  // 1-based screen coordinates.
  const Cell& cell(int column, int row) const { return row_cells(row - 1)[column - 1]; }
  // The characters of a screen row, trailing blanks removed (for tests and traces).
  std::string row_text(int row) const;

  // A new size that keeps what is shown: rows in common stay (when the screen shrinks below
  // the cursor the rows move up so the cursor's stays), a window that reached the bottom of
  // the screen, or the row above the two status rows, still does, and the cursor is kept.
  void resize(int rows);

  // Change tracking for the painter (0-based rows).
  bool row_changed(int row0) const { return changed_[row0]; }
  bool changed() const { return any_changed_; }
  // The window's scrolling since the last clear_changes: how many lines, and which rows
  // (0-based, inclusive) moved.  0 lines when none, or when windows of different sizes
  // scrolled (the painter then draws what changed without scrolling).
  int scrolled_lines() const { return scroll_mixed_ ? 0 : scroll_lines_; }
  int scrolled_top() const { return scroll_top_; }
  int scrolled_bottom() const { return scroll_bottom_; }
  // Whether the scrolled rows were whole rows of the screen (a terminal scrolls those).
  bool scrolled_full_width() const { return scroll_full_width_; }
  void clear_changes();

 private:
  void touch(int row0) {
    changed_[row0] = true;
    any_changed_ = true;
  }
  void line_feed(std::uint8_t attr);
  void write_direct(std::string_view text, std::uint8_t attr);
  void write_bios(std::string_view text, std::uint8_t attr);
  // The BIOS video services the BIOS writer goes through (INT 10h functions 02h, 03h, 06h
  // and 09h), one call per character as the BIOS was used.
  void bios_set_cursor(int column0, int row0);
  void bios_write_char_attr(std::uint8_t ch, std::uint8_t attr);

  // Screen row r (0-based) is kept in cells_[order_[r]]: a scroll of whole rows turns the
  // order instead of moving every cell of the window.
  Cell* row_cells(int row0) { return cells_[order_[row0]]; }
  const Cell* row_cells(int row0) const { return cells_[order_[row0]]; }

  Cell cells_[kMaxScreenRows][kScreenColumns];
  std::uint8_t order_[kMaxScreenRows] = {};
  bool changed_[kMaxScreenRows] = {};
  bool any_changed_ = false;
  int scroll_lines_ = 0;
  int scroll_top_ = 0, scroll_bottom_ = 0;
  bool scroll_full_width_ = false;
  bool scroll_mixed_ = false;
  int rows_ = kDefaultScreenRows;
  // Window and cursor, 0-based screen coordinates, inclusive.
  int left_ = 0, top_ = 0, right_ = kScreenColumns - 1, bottom_ = kDefaultScreenRows - 1;
  int cx_ = 0, cy_ = 0;
  bool cursor_hidden_ = false;
  std::uint8_t video_mode_ = 3;
};

// The one screen of the process.
Screen& screen();

// Turns the cell buffer into the bytes that bring a terminal up to date: the screen's
// scrolling as the terminal's own (within a scroll region when the window is not the whole
// screen), then only the cells that differ from what the terminal shows, CP437 as UTF-8,
// attributes as SGR colours, blank ends of rows as erase-to-end-of-line.
class ScreenPainter {
 public:
  // The bytes to write; clears the screen's change marks.  term_rows and term_columns clip
  // what is painted (0: the screen's own size).
  std::string paint(Screen& screen, int term_rows, int term_columns);
  // Appends them to out instead.
  void paint_into(Screen& screen, int term_rows, int term_columns, std::string& out);
  // The next paint starts from a cleared terminal.
  void forget() { valid_ = false; }
  // Leaves the terminal usable for a shell: colours reset, cursor shown below the painted
  // rows.  Written into out (at least 32 bytes); returns the length, 0 when nothing was
  // painted.  Safe in a signal handler.
  int finish(char* out) const;
  static void sgr_for(std::uint8_t attr, std::string& out);

 private:
  void scroll_terminal(const Screen& s, int rows, std::string& out);
  void paint_row(const Screen& s, int row0, int columns, std::string& out);
  void move_to(int row0, int column0, std::string& out);
  void set_attr(std::uint8_t attr, std::string& out);

  // What the terminal shows; a row marked unknown is painted whole.
  Cell shadow_[kMaxScreenRows][kScreenColumns];
  bool unknown_[kMaxScreenRows] = {};
  bool valid_ = false;
  int painted_rows_ = 0;
  int painted_columns_ = 0;
  // The terminal's state between paints: attribute (-1 unknown), cursor (-1 unknown) and
  // whether the cursor is shown (-1 unknown).
  int attr_ = -1;
  int row_ = -1, column_ = -1;
  int cursor_shown_ = -1;
};

// Paints a terminal no more often than a person can see it change.  A change is painted at
// once when the last paint is kPaintIntervalMs old or more; a change that comes sooner is held
// until a later one finds the interval over, or until show paints it.  The door shows the
// screen before every wait and pause and at its end, so what is held is never left unseen.
// Time comes from the platform clock.
constexpr std::uint64_t kPaintIntervalMs = 15;

class PacedPainter {
 public:
  // The bytes that bring the terminal up to date when a paint is due now, appended to out;
  // nothing when it is held.
  void refresh(Screen& screen, int term_rows, int term_columns, std::string& out);
  // Whatever is held, painted now.
  void show(Screen& screen, int term_rows, int term_columns, std::string& out);
  // Whether a refresh now would paint.
  bool due() const;
  ScreenPainter& painter() { return painter_; }

 private:
  ScreenPainter painter_;
  std::uint64_t last_paint_ms_ = 0;
  bool painted_ = false;
};

class Video {
 public:
  virtual ~Video() = default;
  // Points the display at the console; leaves a painted terminal as a shell wants it first.
  virtual void attach(const ConsoleTarget& target) = 0;
  // The BIOS font-information call: the number of the last screen row (0-based, so 49 on a
  // 50-row display), or `preset` when the display's size is not known.
  virtual int font_last_row(int preset) = 0;
  // The text given to the local screen, before it is interpreted: written through unchanged
  // (CP437 and escape sequences included) when the console is not a terminal.
  virtual void text_written(std::string_view text) = 0;
  // Tells a painted console that the screen changed; the change may be held back a moment
  // (see PacedPainter).
  virtual void refresh(Screen& screen) = 0;
  // Brings a painted console up to date at once, with whatever refresh held back.
  virtual void show(Screen&) {}
  // True once the console's terminal has hung up (its other end closed): nothing is painted
  // on it any more.
  virtual bool hung_up() { return false; }
  virtual void bell() = 0;
  // True once a write to the console failed.
  virtual bool write_failed() = 0;
};

// A display that takes everything and shows nothing (a setup check, benchmarks of the
// interpreter alone).
class NullVideo : public Video {
 public:
  void attach(const ConsoleTarget&) override {}
  int font_last_row(int preset) override { return preset; }
  void text_written(std::string_view) override {}
  void refresh(Screen& s) override { s.clear_changes(); }
  void bell() override {}
  bool write_failed() override { return false; }
};

Video& video();
void set_video(Video* v);  // nullptr: the terminal adapter
// The installed video shows the process's screen at once: before every wait and pause.
void show_screen();

// Told the sysop's terminal's new rows and columns when its size changes during the run,
// before the screen is painted again (the local screen gives its text rows to the screen).
using ResizeHandler = void (*)(int rows, int columns);
void set_resize_handler(ResizeHandler handler);
ResizeHandler resize_handler();

}  // namespace platform
