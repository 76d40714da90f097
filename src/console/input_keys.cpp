// The caller's key sequences framed byte by byte (a read may end anywhere inside one) and
// named through the local keyboard's table, so both keyboards give the same keys.
#include "console/input_keys.h"

namespace console {

namespace {

constexpr std::uint8_t kEsc = 27;

constexpr bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
constexpr bool is_parameter(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }

}  // namespace

void RemoteKeys::put(std::uint8_t key) {
  if (count_ == static_cast<int>(sizeof keys_)) return;  // no reader for this many: dropped
  keys_[(head_ + count_) % sizeof keys_] = key;
  ++count_;
}

std::uint8_t RemoteKeys::take_key() {
  if (count_ == 0) return 0;
  const std::uint8_t key = keys_[head_];
  head_ = (head_ + 1) % static_cast<int>(sizeof keys_);
  --count_;
  return key;
}

void RemoteKeys::reset() {
  state_ = State::kGround;
  length_ = 0;
  overflowed_ = false;
  head_ = 0;
  count_ = 0;
}

void RemoteKeys::start(std::uint8_t second) {
  sequence_[0] = kEsc;
  sequence_[1] = second;
  length_ = 2;
  overflowed_ = false;
  state_ = second == '[' ? State::kCsi : State::kSs3;
}

void RemoteKeys::finish() {
  state_ = State::kGround;
  if (overflowed_) return;
  for (int i = 0; i < length_; ++i) names_.feed(sequence_[i]);
  names_.expire();  // the table is left ready for the next sequence
  while (names_.has_key()) put(names_.take_key());
}

// A control byte (or a byte no sequence has) broke the sequence off: the sequence is dropped,
// the byte counts on its own.
void RemoteKeys::abandon(std::uint8_t byte, std::uint64_t now_ms) {
  state_ = State::kGround;
  feed(byte, now_ms);
}

int RemoteKeys::ms_until_lone_escape(std::uint64_t now_ms) const {
  if (state_ != State::kEscape) return -1;
  const std::uint64_t waited = now_ms - escape_at_;
  return waited >= kRemoteEscapeWaitMs ? 0 : static_cast<int>(kRemoteEscapeWaitMs - waited);
}

void RemoteKeys::tick(std::uint64_t now_ms) {
  if (state_ == State::kEscape && now_ms - escape_at_ >= kRemoteEscapeWaitMs) {
    state_ = State::kGround;
    put(kEsc);
  }
}

void RemoteKeys::feed(std::uint8_t byte, std::uint64_t now_ms) {
  tick(now_ms);
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        state_ = State::kEscape;
        escape_at_ = now_ms;
      } else if (byte == 0) {
        put(0);  // a NUL typed is 0 with no scan code, never an extended key
        put(0);
      } else {
        put(byte);
      }
      return;

    case State::kEscape:
      if (byte == '[' || byte == 'O') {
        start(byte);
      } else {
        // Esc pressed, then another key (a second ESC may begin a sequence of its own).
        put(kEsc);
        state_ = State::kGround;
        feed(byte, now_ms);
      }
      return;

    case State::kCsi:
      if (length_ == 2 && byte == '[') {
        sequence_[length_++] = byte;
        state_ = State::kCsiBracket;  // ESC [ [ A..E: the Linux console's F1..F5
      } else if (is_parameter(byte)) {
        if (length_ < static_cast<int>(sizeof sequence_) - 1)
          sequence_[length_++] = byte;
        else
          overflowed_ = true;
      } else if (is_final(byte)) {
        sequence_[length_++] = byte;
        finish();
      } else if (byte != 0x7F) {  // DEL inside a sequence is ignored
        abandon(byte, now_ms);
      }
      return;

    case State::kCsiBracket:
    case State::kSs3:
      if (state_ == State::kSs3 && byte >= '0' && byte <= '9' && length_ < 4) {
        sequence_[length_++] = byte;  // an xterm modifier: ESC O 5 C
      } else if (is_final(byte)) {
        sequence_[length_++] = byte;
        finish();
      } else {
        abandon(byte, now_ms);
      }
      return;
  }
}

}  // namespace console
