// The caller's line from the descriptor up: the telnet filter and the caller's character set,
// fed the input cut into reads at places the input chooses.  Beyond the sanitizers it checks
// what must hold for any input: decoding never makes more bytes than it is given, a
// subnegotiation never grows past its bound into the terminal type, and what the door sends
// comes back unchanged when a peer sends the same bytes (255 doubled and undoubled, CP437 at
// or above 128 through UTF-8 and back).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/caller_terminal.h"
#include "platform/telnet.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t step = static_cast<std::uint8_t>(data[1] % 16 + 1);
  const std::string_view in(reinterpret_cast<const char*>(data + 2), size - 2);

  platform::reset_caller_terminal();
  platform::CallerTerminal& term = platform::caller_terminal();
  term.charset = (mode & 1) ? platform::Charset::kUtf8 : platform::Charset::kCp437;
  term.clear_homes = (mode & 2) != 0;
  const bool telnet = (mode & 4) != 0;

  // Received bytes, in reads of `step` bytes.
  platform::LineCodec codec(telnet);
  std::string start = codec.start();
  std::string keys, replies;
  for (std::size_t at = 0; at < in.size(); at += step) {
    const std::string_view piece = in.substr(at, step);
    const std::size_t before = keys.size();
    codec.decode(piece, keys, replies);
    check(keys.size() - before <= piece.size());
  }
  check(term.terminal_type.size() <= 40);

  // The door's bytes out and a peer's bytes in: what the door sent comes back.
  platform::reset_caller_terminal();
  term.charset = (mode & 1) ? platform::Charset::kUtf8 : platform::Charset::kCp437;
  std::string door;  // only bytes the decoder gives back as themselves
  for (char c : in) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 128 || (b >= 32 && b < 127)) door.push_back(c);
  }
  platform::LineCodec out(telnet), back(telnet);
  std::string sent, got, answers;
  out.encode(door, sent);
  for (std::size_t at = 0; at < sent.size(); at += step)
    back.decode(std::string_view(sent).substr(at, step), got, answers);
  // In CP437 a byte 255 sent on a raw line is just data; in UTF-8 it is a character.
  check(got == door);
  return 0;
}
