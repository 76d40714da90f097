// The caller's terminal state and the conversion of the caller's bytes by its character set.
#include "platform/caller_terminal.h"

namespace platform {

CallerTerminal& caller_terminal() {
  static CallerTerminal state;
  return state;
}

void reset_caller_terminal() { caller_terminal() = CallerTerminal(); }

void encode_for_caller(std::string_view cp437, std::string& out) { out.append(cp437); }

void CallerDecoder::feed(std::string_view in, std::string& out) { out.append(in); }

void CallerDecoder::reset() {
  pending_count_ = 0;
  expected_ = 0;
}

}  // namespace platform
