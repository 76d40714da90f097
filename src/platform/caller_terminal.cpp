// The caller's terminal state, the choice of its character set, and the conversion of the
// caller's bytes by it: CP437 out as UTF-8 (glyphs for the control bytes a PC shows as
// characters, a home after every clear), UTF-8 in as CP437 keys.
#include "platform/caller_terminal.h"

#include <cstdint>
#include <cstring>

#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/environment.h"

namespace platform {

namespace {

// Whether the 8 bytes at p are all printable ASCII (32 to 126), tested together: every byte
// of a display passes here.  A byte below 32 borrows into its top bit when 32 is taken away,
// 127 does when 1 is taken from it XOR 127, and one of 128 or more has its top bit already.
bool all_printable_ascii(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kTops = 0x8080808080808080u;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const std::uint64_t below_32 = (w - kOnes * 32) & ~w & kTops;
  const std::uint64_t del = w ^ (kOnes * 127);
  const std::uint64_t is_127 = (del - kOnes) & ~del & kTops;
  return ((w & kTops) | below_32 | is_127) == 0;
}

constexpr char kClear[] = "\x1b[2J";
constexpr int kClearLength = 4;
constexpr char kHome[] = "\x1b[H";

struct CharsetState {
  CallerTerminal terminal;
  std::string parameter;  // what the host named on the command line
  int clear_matched = 0;  // bytes of ESC[2J seen so far at the end of the last send
};

CharsetState& charset_state() {
  static CharsetState state;
  return state;
}

// The bytes an ANSI-BBS terminal carries out rather than shows: NUL, bell, backspace, tab,
// line feed, form feed, return and escape.  Every other byte below 32, and 127, is a glyph.
constexpr bool acts_as_control(std::uint8_t b) {
  return b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 27;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

CallerTerminal& caller_terminal() { return charset_state().terminal; }

LineRules& line_rules() {
  static LineRules rules;
  return rules;
}

void reset_line_rules() { line_rules() = LineRules(); }

void reset_caller_terminal() { charset_state() = CharsetState(); }

bool charset_of_terminal_type(std::string_view type, Charset& charset) {
  const std::string t = ascii_folded(type);
  for (const char* bbs : {"ansi", "ansi-bbs", "syncterm", "pcansi", "cp437"}) {
    if (t == bbs) {
      charset = Charset::kCp437;
      return true;
    }
  }
  for (const char* modern : {"xterm", "linux", "screen", "tmux", "rxvt", "vt100"}) {
    if (t.find(modern) != std::string::npos) {
      charset = Charset::kUtf8;
      return true;
    }
  }
  if (ends_with(t, "-256color")) {
    charset = Charset::kUtf8;
    return true;
  }
  return false;
}

bool charset_of_word(std::string_view word, Charset& charset) {
  const std::string w = ascii_folded(word);
  if (w == "utf8" || w == "utf-8") {
    charset = Charset::kUtf8;
    return true;
  }
  if (w == "cp437" || w == "ibm437" || w == "ibm" || w == "cp-437") {
    charset = Charset::kCp437;
    return true;
  }
  return false;
}

void set_charset_parameter(std::string_view value) { charset_state().parameter = value; }

bool take_charset_parameter(std::string_view param) {
  constexpr std::string_view kPrefix = "charset=";
  if (param.size() < kPrefix.size() ||
      !equal_without_case(param.substr(0, kPrefix.size()), kPrefix))
    return false;
  set_charset_parameter(param.substr(kPrefix.size()));
  return true;
}

void choose_caller_charset() {
  CharsetState& st = charset_state();
  CallerTerminal& t = st.terminal;
  Charset chosen = Charset::kCp437;
  if (!charset_of_word(env_value("PORCHLIGHT_CHARSET"), chosen) &&
      !charset_of_word(st.parameter, chosen) && !charset_of_terminal_type(t.terminal_type, chosen))
    chosen = Charset::kCp437;
  t.charset = chosen;
  t.clear_homes =
      chosen == Charset::kUtf8 || equal_without_case(env_value("PORCHLIGHT_CLEAR"), "home");
}

void encode_for_caller(std::string_view cp437, std::string& out) {
  CharsetState& st = charset_state();
  encode_for_terminal(st.terminal, st.clear_matched, cp437, out);
}

void encode_for_terminal(const CallerTerminal& t, int& clear_matched, std::string_view cp437,
                         std::string& out) {
  const bool no_255 = line_rules().no_255_off_socket && !t.line_is_socket;
  if (t.charset == Charset::kCp437 && !t.clear_homes &&
      (!no_255 || cp437.find('\xff') == std::string_view::npos)) {
    out.append(cp437);
    return;
  }
  const bool utf8 = t.charset == Charset::kUtf8;
  out.reserve(out.size() + cp437.size() + cp437.size() / 2);
  char glyph[4];
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    // A run of printable ASCII goes out as it is, and cannot be part of a clear.
    if (clear_matched == 0) {
      std::size_t j = i;
      while (j + 8 <= cp437.size() && all_printable_ascii(cp437.data() + j)) j += 8;
      while (j < cp437.size() && static_cast<std::uint8_t>(cp437[j]) >= 32 &&
             static_cast<std::uint8_t>(cp437[j]) < 127)
        ++j;
      if (j > i) {
        out.append(cp437.substr(i, j - i));
        i = j - 1;
        continue;
      }
    }
    const char ch = cp437[i];
    const auto b = static_cast<std::uint8_t>(ch);
    if (utf8 && (b >= 128 || b == 127 || (b < 32 && !acts_as_control(b))))
      out.append(glyph, static_cast<std::size_t>(cp437_to_utf8(b, glyph)));
    else if (b == 255 && no_255)
      out += ' ';  // 255 is a blank on the PC's screen
    else
      out += ch;
    if (!t.clear_homes) continue;
    // ESC[2J may be cut between two sends: the match carries over.
    if (ch == kClear[clear_matched]) {
      if (++clear_matched == kClearLength) {
        out += kHome;
        clear_matched = 0;
      }
    } else {
      clear_matched = ch == kClear[0] ? 1 : 0;
    }
  }
}

// ---------------------------------------------------------------------------------------
// CallerDecoder

namespace {

// The range the byte after a lead byte must lie in: no overlong forms, no surrogates, nothing
// beyond U+10FFFF.
void second_byte_range(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
}

char32_t code_point_of(const unsigned char* b, int n) {
  char32_t c = b[0] & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (int i = 1; i < n; ++i) c = (c << 6) | (b[i] & 0x3F);
  return c;
}

}  // namespace

void CallerDecoder::feed(std::string_view in, std::string& out) {
  feed(caller_terminal().charset, in, out);
}

void CallerDecoder::feed(Charset charset, std::string_view in, std::string& out) {
  const bool utf8 = charset == Charset::kUtf8;
  // In the CP437 profile a byte that starts no UTF-8 sequence is a CP437 key.
  const bool lenient = !utf8 && line_rules().utf8_typing;
  if (!utf8 && !lenient) {
    pending_count_ = 0;
    out.append(in);
    return;
  }
  for (char ch : in) {
    const auto b = static_cast<unsigned char>(ch);
    if (pending_count_ > 0) {
      unsigned char low = 0x80, high = 0xBF;
      if (pending_count_ == 1) second_byte_range(pending_[0], low, high);
      if (b >= low && b <= high) {
        pending_[pending_count_++] = b;
        if (pending_count_ < expected_) continue;
        const char32_t c = code_point_of(pending_, expected_);
        pending_count_ = 0;
        // A character the PC lacks is no key; neither is one whose PC glyph sits on a
        // control code (a typed arrow must not become Escape).
        const int cp = cp437_from_unicode(c);
        if (cp >= 128) out += static_cast<char>(cp);
        continue;
      }
      // A broken sequence is dropped whole (kept as CP437 keys when lenient); this byte
      // starts afresh.
      if (lenient) out.append(reinterpret_cast<const char*>(pending_), pending_count_);
      pending_count_ = 0;
    }
    if (b < 0x80) {
      out += ch;
    } else if (b >= 0xC2 && b <= 0xF4) {
      pending_[0] = b;
      pending_count_ = 1;
      expected_ = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    } else if (lenient) {
      out += ch;
    }
    // Otherwise a stray continuation byte, an overlong lead (C0, C1) or F5..FF: dropped.
  }
}

void CallerDecoder::reset() {
  pending_count_ = 0;
  expected_ = 0;
}

}  // namespace platform
