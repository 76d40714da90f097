// PCBoard @X colour codes and the nine named colours turned into ANSI SGR sequences, and the
// fixed clear, position and clear-to-end-of-line sequences.  Owns the colour tables; the last
// sequence produced is console state (current_colour).
#include "console/colours.h"

#include <string>

#include "board/session.h"
#include "console/console_state.h"
#include "console/output.h"
#include "line/local_screen.h"

namespace console {

namespace {

// SGR parameters by PC colour number.  Foreground 7 and background 0 are empty because the
// leading reset "0" already gives light grey on black; backgrounds 8..F are the blinking ones.
constexpr std::string_view kForegroundParams[16] = {
    ";30",   ";34",   ";32",   ";36",   ";31",   ";35",   ";33",   "",
    ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1",
};
constexpr std::string_view kBackgroundParams[16] = {
    "",   ";44",   ";42",   ";46",   ";41",   ";45",   ";43",   ";47",
    ";5", ";5;44", ";5;42", ";5;46", ";5;41", ";5;45", ";5;43", ";5;47",
};
// $DEFAULT$, $RED$, $GREEN$, $YELLOW$, $BLUE$, $MAGENTA$, $CYAN$, $WHITE$, $GRAY$.
constexpr std::string_view kNamedColourParams[9] = {
    "0", "0;1;31", "0;1;32", "0;1;33", "0;1;34", "0;1;35", "0;1;36", "0;1;37", "0",
};

// '0'..'9' give 0..9 and 'A'..'F' give 10..15; everything else, ':' to '@' included, falls
// outside 0..15, so a code such as @X:0 is malformed rather than a colour.
int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

PString<30> sgr_sequence(std::string_view params) {
  PString<30> seq;
  if (board::session().graphics_on) {
    seq += '\x1b';
    seq += '[';
    seq += params.substr(0, 30);
    seq += 'm';
  }
  console_state().current_colour = seq;
  return seq;
}

PString<30> named_colour(int index) {
  if (index < 0 || index > 8) return PString<30>();
  return sgr_sequence(kNamedColourParams[index]);
}

void reset_colour() { display_raw(named_colour(0)); }

PString<30> translate_colour_code(std::string_view code) {
  if (code.size() < 4) return PString<30>();
  int background = digit_value(static_cast<unsigned char>(code[2]));
  int foreground = digit_value(static_cast<unsigned char>(code[3]));
  if (background == 0 && foreground == 0) {
    // @X00 marks the colour to come back to; it sends nothing.
    line::save_colours();
    return PString<30>();
  }
  if (background == 15 && foreground == 15) {
    // @XFF restores the attribute remembered at the last @X00 (or status-line update).
    std::uint8_t attr = line::saved_attribute();
    foreground = attr & 0x0F;
    background = attr >> 4;
  }
  if (background < 0 || background > 15 || foreground < 0 || foreground > 15) {
    return PString<30>();
  }
  PString<30> params("0");
  params += kForegroundParams[foreground];
  params += kBackgroundParams[background];
  return sgr_sequence(params);
}

// Clearing and positioning go to every caller, with or without graphics.
void clear_screen() { display_raw("\x1b[2J"); }

void position_cursor(std::uint8_t column, std::uint8_t row) {
  std::string seq = "\x1b[";
  seq += std::to_string(row);
  seq += ';';
  seq += std::to_string(column);
  seq += 'f';
  display_raw(seq);
}

void clear_to_eol() { display_raw("\x1b[K"); }

}  // namespace console
