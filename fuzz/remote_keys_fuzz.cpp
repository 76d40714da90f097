// The caller's keys from the descriptor up: raw reads through telnet and the caller's
// character set, then the remote-key framer, with the time between reads chosen by the input
// (around the 50 ms a lone ESC waits) on a fake clock.  Beyond the sanitizers it checks what
// must hold for any input: every key is a byte the line brought or a PC key the table knows,
// the framer never holds more than it was given, and a lone ESC never waits past its time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/input_keys.h"
#include "platform/caller_terminal.h"
#include "platform/fake/fake_clock.h"
#include "platform/keyboard.h"
#include "platform/telnet.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The scan codes of the keys a caller's terminal can name (after a 0 key): Shift-Tab, F1 to
// F10 plain, shifted, with Ctrl and with Alt, F11 and F12 in all four, the cursor block and
// its Ctrl forms; 0 after 0 is a NUL typed.
bool known_scan(std::uint8_t s) {
  using namespace platform::scan;
  if (s == 0 || s == kShiftTab) return true;
  if (s >= kF1 && s < kF1 + 10) return true;
  if (s >= kShiftF1 && s < kAltF1 + 10) return true;  // Shift, Ctrl and Alt F1..F10
  if (s >= kF11 && s <= 0x8C) return true;            // F11, F12 and their modified forms
  for (std::uint8_t k : {kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel,
                         kCtrlLeft, kCtrlRight, kCtrlEnd, kCtrlPgDn, kCtrlHome, kCtrlPgUp})
    if (s == k) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  platform::reset_caller_terminal();
  platform::CallerTerminal& term = platform::caller_terminal();
  term.charset = (mode & 1) ? platform::Charset::kUtf8 : platform::Charset::kCp437;
  platform::LineCodec codec((mode & 2) != 0);
  codec.start();
  platform::FakeClock clock;
  console::RemoteKeys keys;

  std::size_t fed = 0;    // bytes given to the framer
  std::size_t taken = 0;  // keys taken from it
  // Each read: a byte of milliseconds since the last one, a byte of length, the bytes.
  while (in.size() >= 2) {
    clock.advance_ms(static_cast<std::uint8_t>(in[0]));
    const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(in[1]), 64);
    in.remove_prefix(2);
    const std::string_view raw = in.substr(0, length);
    in.remove_prefix(raw.size());

    std::string decoded, replies;
    codec.decode(raw, decoded, replies);
    check(decoded.size() <= raw.size());
    check(term.terminal_type.size() <= 40);

    // As the key wait does: the clock first, then each byte (227 never reaches the framer),
    // each key taken as it comes.
    const std::uint64_t now = clock.monotonic_ms();
    keys.tick(now);
    const int wait = keys.ms_until_lone_escape(now);
    // Once the clock is looked at, an ESC whose time is up has become the Esc key.
    check(wait == -1 || (wait > 0 && wait <= console::kRemoteEscapeWaitMs));
    for (char c : decoded) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte == 227) continue;
      keys.feed(byte, now);
      ++fed;
      while (keys.has_key()) {
        const std::uint8_t key = keys.take_key();
        ++taken;
        if (key == 0) {
          check(keys.has_key());  // a 0 key always has its scan code with it
          check(known_scan(keys.take_key()));
          ++taken;
        }
      }
    }
    // A NUL typed is two keys; every other key costs a byte or more.
    check(taken <= 2 * fed + 1);
  }
  // Long after the last byte nothing waits any more: a lone ESC has become the Esc key.
  clock.advance_ms(console::kRemoteEscapeWaitMs);
  keys.tick(clock.monotonic_ms());
  check(keys.ms_until_lone_escape(clock.monotonic_ms()) == -1);
  while (keys.has_key()) check(keys.take_key() == 27);
  return 0;
}
