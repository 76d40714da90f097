// The key decoder: a state machine from terminal bytes (escape sequences, UTF-8) to PC keys,
// whose state survives between reads so a sequence may arrive in pieces.
#include "platform/keyboard.h"

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kDel = 127;
constexpr std::uint8_t kBackspace = 8;
constexpr int kMaxParam = 9999;

// Modifier bits of an xterm parameter (its value minus 1).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

// Alt with a letter: the PC's scan code of the letter key.
constexpr std::uint8_t kAltLetter[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A..M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N..Z
};

// F1..F10 with a modifier; index 0..9.
std::uint8_t function_key(int index, int mods) {
  if (mods & kCtrl) return static_cast<std::uint8_t>(scan::kCtrlF1 + index);
  if (mods & kAlt) return static_cast<std::uint8_t>(scan::kAltF1 + index);
  if (mods & kShift) return static_cast<std::uint8_t>(scan::kShiftF1 + index);
  return static_cast<std::uint8_t>(scan::kF1 + index);
}

// F11 and F12 (index 0, 1) have scan codes of their own, modifiers included.
std::uint8_t function_key_high(int index, int mods) {
  const int base = (mods & kCtrl) ? 0x89 : (mods & kAlt) ? 0x8B : (mods & kShift) ? 0x87 : 0x85;
  return static_cast<std::uint8_t>(base + index);
}

std::uint8_t with_ctrl(std::uint8_t code, int mods) {
  if (!(mods & kCtrl)) return code;
  switch (code) {
    case scan::kLeft:
      return scan::kCtrlLeft;
    case scan::kRight:
      return scan::kCtrlRight;
    case scan::kHome:
      return scan::kCtrlHome;
    case scan::kEnd:
      return scan::kCtrlEnd;
    case scan::kPgUp:
      return scan::kCtrlPgUp;
    case scan::kPgDn:
      return scan::kCtrlPgDn;
    default:
      return code;
  }
}

// The scan code of an SS3 or CSI final letter, 0 when the letter names no key.
std::uint8_t letter_key(std::uint8_t final_byte, int mods) {
  switch (final_byte) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return with_ctrl(scan::kRight, mods);
    case 'D':
      return with_ctrl(scan::kLeft, mods);
    case 'H':
      return with_ctrl(scan::kHome, mods);
    case 'F':
      return with_ctrl(scan::kEnd, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return function_key(final_byte - 'P', mods);
    default:
      return 0;
  }
}

// The scan code of a VT220 "ESC [ n ~" key, 0 when n names no key.
std::uint8_t tilde_key(int n, int mods) {
  switch (n) {
    case 1:
    case 7:
      return with_ctrl(scan::kHome, mods);
    case 2:
      return scan::kIns;
    case 3:
      return scan::kDel;
    case 4:
    case 8:
      return with_ctrl(scan::kEnd, mods);
    case 5:
      return with_ctrl(scan::kPgUp, mods);
    case 6:
      return with_ctrl(scan::kPgDn, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return function_key(n - 11, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return function_key(n - 12, mods);
    case 23:
    case 24:
      return function_key_high(n - 23, mods);
    default:
      return 0;
  }
}

}  // namespace

void KeyDecoder::put(std::uint8_t key) {
  const std::uint8_t next = static_cast<std::uint8_t>(tail_ + 1);
  if (next == head_) return;  // full
  keys_[tail_] = key;
  tail_ = next;
}

std::uint8_t KeyDecoder::take_key() {
  if (head_ == tail_) return 0;
  const std::uint8_t key = keys_[head_];
  head_ = static_cast<std::uint8_t>(head_ + 1);
  return key;
}

void KeyDecoder::alt_key(std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') byte = static_cast<std::uint8_t>(byte - 32);
  if (byte >= 'A' && byte <= 'Z') {
    put_extended(kAltLetter[byte - 'A']);
  } else if (byte >= '1' && byte <= '9') {
    put_extended(static_cast<std::uint8_t>(0x78 + byte - '1'));
  } else if (byte == '0') {
    put_extended(0x81);
  } else {
    // Not an Alt key: the Esc key was pressed, then this one.
    put(kEsc);
    feed(byte);
  }
}

void KeyDecoder::finish_csi(std::uint8_t final_byte) {
  const int fields = param_count_ + ((param_digits_ || param_count_ > 0) ? 1 : 0);
  const int first = fields >= 1 ? params_[0] : 0;
  const int mods = (fields >= 2 && params_[1] > 1) ? params_[1] - 1 : 0;
  std::uint8_t code = 0;
  if (final_byte == '~')
    code = tilde_key(first, mods);
  else if (final_byte == 'Z')
    code = scan::kShiftTab;
  else
    code = letter_key(final_byte, mods);
  if (code != 0) put_extended(code);
}

void KeyDecoder::expire() {
  if (state_ == State::kEscape) {
    put(kEsc);
  } else if (state_ != State::kGround) {
    for (int i = 0; i < held_count_; ++i) put(held_[i]);
  }
  state_ = State::kGround;
  held_count_ = 0;
}

void KeyDecoder::feed(std::uint8_t byte) {
  if (state_ != State::kGround && held_count_ < static_cast<int>(sizeof held_))
    held_[held_count_++] = byte;

  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        state_ = State::kEscape;
        held_[0] = byte;
        held_count_ = 1;
      } else if (byte == kDel) {
        put(kBackspace);  // the Backspace key of a terminal sends DEL
      } else if (byte >= 0xC2 && byte <= 0xF4) {
        state_ = State::kUtf8;
        utf8_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        code_point_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
        held_[0] = byte;
        held_count_ = 1;
      } else {
        put(byte);
      }
      return;

    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        params_[0] = params_[1] = params_[2] = params_[3] = 0;
        param_count_ = 0;
        param_digits_ = false;
      } else if (byte == 'O') {
        state_ = State::kSs3;
        params_[1] = 0;
      } else if (byte == kEsc) {
        put(kEsc);  // Esc pressed twice; the second may start a sequence
        held_count_ = 1;
      } else {
        state_ = State::kGround;
        held_count_ = 0;
        alt_key(byte);
      }
      return;

    case State::kCsi:
      if (byte == '[' && held_count_ == 3 && param_count_ == 0 && !param_digits_) {
        state_ = State::kCsiBracket;  // Linux console: ESC [ [ A..E are F1..F5
      } else if (byte >= '0' && byte <= '9') {
        int& p = params_[param_count_];
        if (p < kMaxParam) p = p * 10 + (byte - '0');
        param_digits_ = true;
      } else if (byte == ';') {
        if (param_count_ < 3) ++param_count_;
        param_digits_ = false;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        held_count_ = 0;
        finish_csi(byte);
      } else if (byte < 0x20) {
        // A control byte breaks the sequence off; it counts on its own.
        state_ = State::kGround;
        held_count_ = 0;
        feed(byte);
      }
      return;

    case State::kCsiBracket:
      state_ = State::kGround;
      held_count_ = 0;
      if (byte >= 'A' && byte <= 'E') put_extended(function_key(byte - 'A', 0));
      return;

    case State::kSs3:
      if (byte >= '0' && byte <= '9') {
        params_[1] = params_[1] * 10 % 100 + (byte - '0');
        return;
      }
      state_ = State::kGround;
      held_count_ = 0;
      if (const std::uint8_t code = letter_key(byte, params_[1] > 1 ? params_[1] - 1 : 0))
        put_extended(code);
      return;

    case State::kUtf8:
      if ((byte & 0xC0) != 0x80) {
        // Not UTF-8 after all: the bytes so far stand for themselves.
        state_ = State::kGround;
        for (int i = 0; i + 1 < held_count_; ++i) put(held_[i]);
        held_count_ = 0;
        feed(byte);
        return;
      }
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (--utf8_left_ == 0) {
        state_ = State::kGround;
        held_count_ = 0;
        const int b = cp437_from_unicode(code_point_);
        if (b >= 0) put(static_cast<std::uint8_t>(b));
      }
      return;
  }
}

}  // namespace platform
