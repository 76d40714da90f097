// Keys from the caller's terminal: its cursor and function key sequences become the keys the
// PC keyboard gives (0, then the scan code), a lone ESC is the Esc key once the rest of a
// sequence has failed to follow in time, and a sequence that names no key is dropped whole.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

namespace console {

// How long an ESC from the caller waits for the "[" or "O" of a sequence, in milliseconds.
constexpr int kRemoteEscapeWaitMs = 50;

class RemoteKeys {
 public:
  // One byte from the caller, received at now_ms (the monotonic clock).
  void feed(std::uint8_t byte, std::uint64_t now_ms);
  // Lets a lone ESC that has waited long enough count as the Esc key.
  void tick(std::uint64_t now_ms);
  // Milliseconds until a lone ESC counts as the Esc key; -1 when none is waiting.
  int ms_until_lone_escape(std::uint64_t now_ms) const;
  bool has_key() const { return count_ > 0; }
  std::uint8_t take_key();
  // Forgets a sequence half received (the caller hung up in the middle of it).
  void reset();

 private:
  enum class State { kGround, kEscape, kCsi, kCsiBracket, kSs3 };
  void put(std::uint8_t key);
  void start(std::uint8_t second);
  void finish();  // the sequence is complete: its key, if it names one
  void abandon(std::uint8_t byte, std::uint64_t now_ms);

  State state_ = State::kGround;
  std::uint64_t escape_at_ = 0;
  std::uint8_t sequence_[16] = {};
  int length_ = 0;
  bool overflowed_ = false;  // too long to be a key: the rest is eaten up to its end
  std::uint8_t keys_[16] = {};
  int head_ = 0;
  int count_ = 0;
  // The table of sequences the sysop's terminal sends is the same one: reused for naming.
  platform::KeyDecoder names_;
};

}  // namespace console
