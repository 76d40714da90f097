// The BIOS keyboard: the sysop's keys as the PC gave them, ordinary keys as their character
// code and function and cursor keys as 0 followed by their scan code.  The decoder turns a
// terminal's escape sequences and UTF-8 into those keys.
#pragma once

#include <cstdint>

#include "platform/local_console.h"

namespace platform {

// PC scan codes of the extended keys the decoder produces (after a 0 key).
namespace scan {
constexpr std::uint8_t kF1 = 0x3B;  // F1..F10 are 3Bh..44h
constexpr std::uint8_t kShiftF1 = 0x54;
constexpr std::uint8_t kCtrlF1 = 0x5E;
constexpr std::uint8_t kAltF1 = 0x68;
constexpr std::uint8_t kF11 = 0x85;
constexpr std::uint8_t kF12 = 0x86;
constexpr std::uint8_t kHome = 0x47;
constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kPgUp = 0x49;
constexpr std::uint8_t kLeft = 0x4B;
constexpr std::uint8_t kRight = 0x4D;
constexpr std::uint8_t kEnd = 0x4F;
constexpr std::uint8_t kDown = 0x50;
constexpr std::uint8_t kPgDn = 0x51;
constexpr std::uint8_t kIns = 0x52;
constexpr std::uint8_t kDel = 0x53;
constexpr std::uint8_t kShiftTab = 0x0F;
constexpr std::uint8_t kCtrlLeft = 0x73;
constexpr std::uint8_t kCtrlRight = 0x74;
constexpr std::uint8_t kCtrlEnd = 0x75;
constexpr std::uint8_t kCtrlPgDn = 0x76;
constexpr std::uint8_t kCtrlHome = 0x77;
constexpr std::uint8_t kCtrlPgUp = 0x84;
}  // namespace scan

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key, in
// milliseconds.
constexpr int kEscapeWaitMs = 40;

// Terminal bytes in, PC keys out.  Recognised: xterm, VT220 and Linux-console forms of
// F1..F12 (with Shift, Ctrl and Alt), the cursor keys, Home, End, PgUp, PgDn, Ins, Del,
// Shift-Tab, Alt with a letter or digit; the Backspace key's DEL becomes 8; UTF-8 characters
// become their CP437 byte (those the PC lacks are dropped).  Unknown sequences are dropped.
class KeyDecoder {
 public:
  void feed(std::uint8_t byte);
  // A byte that is a key as it stands (input from a pipe or a file).
  void feed_raw(std::uint8_t byte) { put(byte); }
  // A sequence has begun and is not complete yet.
  bool incomplete() const { return state_ != State::kGround; }
  // No more bytes came in time: what was held counts as ordinary keys.
  void expire();
  bool has_key() const { return head_ != tail_; }
  // Keys that can still be queued.
  int room() const { return 255 - static_cast<std::uint8_t>(tail_ - head_); }
  std::uint8_t take_key();

 private:
  enum class State { kGround, kEscape, kCsi, kCsiBracket, kSs3, kUtf8 };
  void put(std::uint8_t key);
  void put_extended(std::uint8_t scan_code) {
    put(0);
    put(scan_code);
  }
  void finish_csi(std::uint8_t final_byte);
  void alt_key(std::uint8_t byte);

  State state_ = State::kGround;
  int params_[4] = {};
  int param_count_ = 0;
  bool param_digits_ = false;
  std::uint8_t held_[8] = {};  // bytes of the sequence so far, for expire()
  int held_count_ = 0;
  char32_t code_point_ = 0;
  int utf8_left_ = 0;
  // Decoded keys waiting to be taken (a ring; a paste beyond it loses the excess, as a full
  // BIOS keyboard buffer did).
  std::uint8_t keys_[256] = {};
  std::uint8_t head_ = 0, tail_ = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual void attach(const ConsoleTarget& target) = 0;
  // A key is waiting.  Never blocks.
  virtual bool key_waiting() = 0;
  // The next key (0 then the scan code for an extended key); 0 when none is waiting.
  virtual std::uint8_t read_key() = 0;
  // No key can come any more: there is no keyboard, or its input has ended.
  virtual bool input_ended() = 0;
  // The keyboard is a terminal that has hung up (its other end closed), not a script that
  // ended.
  virtual bool hung_up() { return false; }
};

Keyboard& keyboard();
void set_keyboard(Keyboard* k);  // nullptr: the terminal adapter

}  // namespace platform
