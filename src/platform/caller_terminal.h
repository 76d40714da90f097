// What is known of the caller's terminal: what telnet told us (terminal type, window size)
// and the character set and clear-screen habit chosen from it.  The line layer fills in what
// the telnet peer reports; the character-set layer converts the caller's bytes by `charset`.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class Charset {
  kCp437,  // bytes pass unchanged (ANSI-BBS terminals)
  kUtf8,   // bytes at or above 128 go out as UTF-8; UTF-8 from the caller becomes CP437
};

struct CallerTerminal {
  std::string terminal_type;  // from telnet TERMINAL-TYPE; "" when never told
  int columns = 0;            // from telnet NAWS; 0 when never told
  int rows = 0;
  Charset charset = Charset::kCp437;
  bool clear_homes = false;  // every ESC[2J sent is followed by ESC[H
  // The door asked a telnet peer for its terminal type and has had neither the type nor a
  // refusal yet.
  bool terminal_type_awaited = false;
  // The caller's line is a TCP socket (as the back-end found it when it chose telnet).
  bool line_is_socket = false;
};
CallerTerminal& caller_terminal();
void reset_caller_terminal();

// What the board in front of the door already does to the caller's bytes, handed to the line
// layers by the board at start-up.  The defaults are those of a board that passes the line
// through untouched.
struct LineRules {
  bool telnet_on_tcp = true;  // a TCP socket speaks telnet; false: the board strips telnet
  // UTF-8 typed by the caller becomes CP437 in the CP437 profile too (the board passes a
  // UTF-8 terminal's keys on raw); bytes that are no UTF-8 stay as they are.
  bool utf8_typing = false;
  // Byte 255 is never sent on a line other than a socket (the board passes it on to a telnet
  // caller unescaped, where it would start a command).
  bool no_255_off_socket = false;
  // The board shows the caller what the door writes to standard error: nothing goes there.
  bool standard_error_to_caller = false;
};
LineRules& line_rules();
void reset_line_rules();

// Sets charset and clear_homes from, in this order: PORCHLIGHT_CHARSET (utf8 or cp437), the
// character set the host named on the command line (set_charset_parameter), the terminal
// type, else CP437.  PORCHLIGHT_CLEAR=home asks for the home after a clear in CP437 too.
// Runs again whenever what it depends on changes (the terminal type arrives with the line).
void choose_caller_charset();
// The host's word for the caller's character set ("utf8", "UTF-8", "cp437", ...); "" none.
void set_charset_parameter(std::string_view value);
// A command-line parameter of the form CHARSET=value: true (and the value taken) when it is
// one.
bool take_charset_parameter(std::string_view param);
// The character set a terminal type stands for; false when the type tells nothing.
bool charset_of_terminal_type(std::string_view type, Charset& charset);
// The character set a word names ("utf8", "UTF-8", "cp437", "ibm" ...); false for any other.
bool charset_of_word(std::string_view word, Charset& charset);

// Caller-bound bytes, CP437 in; appends what the caller's terminal is sent.
void encode_for_caller(std::string_view cp437, std::string& out);
// The same for a terminal of one's own (a program serving several callers); clear_matched
// holds how much of a clear sequence the last send ended with, 0 at the start.
void encode_for_terminal(const CallerTerminal& terminal, int& clear_matched, std::string_view cp437,
                         std::string& out);

// Bytes from the caller to CP437 keys.  The state survives a split read: a UTF-8 sequence cut
// between two reads is completed by the next.
class CallerDecoder {
 public:
  // Appends the CP437 bytes decoded from `in` to out, by caller_terminal()'s character set.
  void feed(std::string_view in, std::string& out);
  // The same by the character set given (a caller's terminal of one's own).
  void feed(Charset charset, std::string_view in, std::string& out);
  void reset();

 private:
  unsigned char pending_[4] = {};
  int pending_count_ = 0;
  int expected_ = 0;
};

}  // namespace platform
