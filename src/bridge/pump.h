// The bytes of one call between the caller's telnet connection and the board's serial port:
// telnet negotiated with the caller and taken out of what goes to the board, 255 doubled
// towards the caller, and the board's CP437 as UTF-8 for a caller whose terminal wants it.
#pragma once

#include <string>
#include <string_view>

#include "platform/caller_terminal.h"
#include "platform/telnet.h"

namespace bridge {

class Pump {
 public:
  // charset_setting: the PORCHLIGHT_CHARSET word ("" when unset), which wins over what the
  // terminal type says; clear_home: PORCHLIGHT_CLEAR=home (a cursor home after each clear
  // for CP437 callers too), as the door has them.
  Pump(std::string_view charset_setting, bool clear_home);
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

  // The telnet offers that open the call.
  std::string start();
  // Bytes from the caller: the board's share (CP437) to to_board, telnet answers to
  // to_caller.
  void from_caller(std::string_view raw, std::string& to_board, std::string& to_caller);
  // The board's CP437 bytes to what the caller's connection is sent (appended).
  void from_board(std::string_view cp437, std::string& to_caller);

  // Before the door runs: asks a client that told its terminal type (and window size) to
  // turn those options off, so that it answers the door's own request for them, which an
  // RFC 1143 client would not for options already on.  True when asked (the call is then
  // unsettled until the client's WONT arrives).
  bool renegotiate_for_door(std::string& to_caller);
  // The terminal type has arrived or been refused (or waiting was given up).
  bool settled() const { return !terminal_.terminal_type_awaited; }
  void stop_waiting();
  const platform::CallerTerminal& terminal() const { return terminal_; }
  // The door's word for the character set chosen ("utf8" or "cp437").
  const char* charset_word() const;

 private:
  void choose();

  platform::CallerTerminal terminal_;
  platform::TelnetFilter telnet_{&terminal_};
  platform::CallerDecoder decoder_;
  std::string charset_setting_;
  bool clear_home_;
  int clear_matched_ = 0;
  bool after_cr_ = false;  // the last byte to the board was a carriage return
  std::string scratch_;
};

}  // namespace bridge
