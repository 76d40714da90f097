// A real terminal emulator for tests: libvterm's screen, fed the bytes a terminal would get,
// read back as cells (character, PC colour attribute) and a cursor.  As a UTF-8 terminal it
// takes the bytes as they are; as a CP437 ANSI-BBS terminal it decodes bytes at or above 128
// with the C library's own CP437 converter and homes the cursor on a clear, as those
// terminals do.
#pragma once

#include <iconv.h>
#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace e2e {

class VtermScreen {
 public:
  enum class Kind { kUtf8, kCp437 };

  VtermScreen(int rows, int columns, Kind kind = Kind::kUtf8)
      : rows_(rows), columns_(columns), kind_(kind) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    if (kind_ == Kind::kCp437) to_utf8_ = iconv_open("UTF-8", "CP437");
  }
  ~VtermScreen() {
    if (to_utf8_ != reinterpret_cast<iconv_t>(-1)) iconv_close(to_utf8_);
    vterm_free(vt_);
  }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // False when the CP437 converter is missing (the screen is then of no use).
  bool ready() const { return kind_ == Kind::kUtf8 || to_utf8_ != reinterpret_cast<iconv_t>(-1); }

  void feed(std::string_view bytes) {
    if (kind_ == Kind::kUtf8) {
      vterm_input_write(vt_, bytes.data(), bytes.size());
      return;
    }
    std::string out;
    for (char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      if (b < 128) {
        out += ch;
      } else {
        char in[1] = {ch};
        char buf[8];
        char* ip = in;
        char* op = buf;
        std::size_t il = 1, ol = sizeof buf;
        if (iconv(to_utf8_, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1))
          out.append(buf, sizeof buf - ol);
      }
      // An ANSI-BBS terminal's clear also homes the cursor.
      clear_match_ = (ch == kClear[clear_match_]) ? clear_match_ + 1 : (ch == '\x1b' ? 1 : 0);
      if (clear_match_ == 4) {
        out += "\x1b[H";
        clear_match_ = 0;
      }
    }
    vterm_input_write(vt_, out.data(), out.size());
  }

  struct Cell {
    char32_t ch = ' ';
    std::uint8_t attr = 0x07;  // PC colours: foreground, intensity, background, blink
    bool operator==(const Cell&) const = default;
  };

  // 0-based row and column.
  Cell cell(int row, int column) const {
    VTermScreenCell c;
    VTermPos pos{row, column};
    Cell out;
    if (!vterm_screen_get_cell(screen_, pos, &c)) return out;
    out.ch = c.chars[0] ? c.chars[0] : U' ';
    int fg = 7, bg = 0;
    if (VTERM_COLOR_IS_INDEXED(&c.fg)) fg = c.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&c.bg)) bg = c.bg.indexed.idx;
    if (c.attrs.bold && fg < 8) fg += 8;
    if (c.attrs.reverse) std::swap(fg, bg);
    out.attr = static_cast<std::uint8_t>(pc_colour(fg) | (pc_colour(bg & 7) << 4) |
                                         ((c.attrs.blink || bg >= 8) ? 0x80 : 0));
    return out;
  }

  // The row's characters as UTF-8, trailing blanks removed.
  std::string row_text(int row) const {
    std::string s;
    for (int c = 0; c < columns_; ++c) append_utf8(s, cell(row, c).ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string text() const {
    std::string s;
    for (int r = 0; r < rows_; ++r) s += row_text(r) + "\n";
    return s;
  }

  int cursor_row() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.row;
  }
  int cursor_column() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.col;
  }

  static void append_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

 private:
  static constexpr char kClear[] = "\x1b[2J";

  // ANSI colour index (0..15, bright ones 8..15) to the PC's numbering (blue 1, red 4).
  static int pc_colour(int ansi) {
    static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kPc[ansi & 7] | (ansi & 8);
  }

  int rows_, columns_;
  Kind kind_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  iconv_t to_utf8_ = reinterpret_cast<iconv_t>(-1);
  int clear_match_ = 0;
};

}  // namespace e2e
