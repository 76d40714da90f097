// The caller's bytes on their way through a line: telnet (option offers, commands and
// subnegotiations taken out of the input, 255 doubled on output, terminal type and window
// size kept) and the caller's character set.  Pure state machines over byte strings; the host
// back-ends put them between the descriptor and the serial driver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/caller_terminal.h"

namespace platform {

namespace telnet {
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kOptEcho = 1;
constexpr std::uint8_t kOptSga = 3;
constexpr std::uint8_t kOptTtype = 24;
constexpr std::uint8_t kOptNaws = 31;
constexpr std::uint8_t kTtypeIs = 0;
constexpr std::uint8_t kTtypeSend = 1;
// A subnegotiation longer than this is no terminal type or window size: what was collected
// is dropped and the bytes after it count as data again, so a client that never ends one
// cannot leave the door deaf.
constexpr std::size_t kMaxSubnegotiation = 512;
}  // namespace telnet

// The telnet state of one connection; survives any split of the input between reads.
class TelnetFilter {
 public:
  // Terminal type and window size go to `terminal` when one is given (a program serving
  // several callers keeps one per connection), else to caller_terminal().
  explicit TelnetFilter(CallerTerminal* terminal = nullptr) : terminal_(terminal) {}
  // What the door offers at open: WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD,
  // DO TERMINAL-TYPE, DO NAWS (appended to out).
  void start(std::string& out);
  // Takes the commands out of `in`: the caller's data goes to `data`, the answers the door
  // owes the peer to `replies`.  Terminal type and window size go to caller_terminal().
  void receive(std::string_view in, std::string& data, std::string& replies);
  // Appends `in` with every 255 doubled.
  static void escape(std::string_view in, std::string& out);
  void reset() { *this = TelnetFilter(terminal_); }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  void option(std::uint8_t verb, std::uint8_t opt, std::string& replies);
  void end_subnegotiation(std::string& replies);
  CallerTerminal& term() { return terminal_ ? *terminal_ : caller_terminal(); }

  CallerTerminal* terminal_ = nullptr;

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::string sub_;
  bool sub_dropped_ = false;
  // Options the door has asked for or offered, so an acknowledgement is not answered again.
  bool ttype_requested_ = false;
  std::uint8_t refused_[256 / 8] = {};  // options answered with WONT/DONT once already
};

// One caller's line from the descriptor up: telnet when `telnet_on`, then the character set.
class LineCodec {
 public:
  explicit LineCodec(bool telnet_on = false) : telnet_on_(telnet_on) {}
  bool telnet_on() const { return telnet_on_; }
  // What goes out at open (the telnet offers; empty on a raw line).
  std::string start();
  // Raw bytes from the descriptor to the caller's CP437 keys; `replies` are telnet answers to
  // send back at once.
  void decode(std::string_view raw, std::string& keys, std::string& replies);
  // The door's CP437 bytes to what the descriptor is sent (appended).
  void encode(std::string_view cp437, std::string& out);

 private:
  bool telnet_on_;
  TelnetFilter telnet_;
  CallerDecoder charset_;
  std::string scratch_;
};

// PORCHLIGHT_TELNET: "on" or "off" force the choice; anything else leaves it to the
// descriptor (a TCP socket speaks telnet, unless the board's line rules say it strips telnet
// itself).  Notes the descriptor's kind in caller_terminal().
bool telnet_choice(std::string_view setting, bool is_tcp_socket);

}  // namespace platform
