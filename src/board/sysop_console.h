// The sysop's console: the two-row status bar at the bottom of the local screen, the
// sysop's function and Alt keys (time, hang-up, lock-out, chat, printer and display
// toggles, help pages) and this node's status file.  Installed through the sysop hooks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace board {

// Scan codes of the keys the console acts on (after the local keyboard's 0 key).
namespace sysop_key {
constexpr std::uint8_t kHelp = 0x3B;      // F1: step the help pages of the bar
constexpr std::uint8_t kBar = 0x3C;       // F2: status bar on or off
constexpr std::uint8_t kPrinter = 0x3D;   // F3: printer flag of the caller file
constexpr std::uint8_t kDisplay = 0x3E;   // F4: local display flag of the caller file
constexpr std::uint8_t kChat = 0x44;      // F10: chat, entered and left by the same key
constexpr std::uint8_t kMoreTime = 0x48;  // Up: 5 minutes more
constexpr std::uint8_t kLessTime = 0x50;  // Down: 5 minutes less (1 in the last 4)
constexpr std::uint8_t kHangUp = 0x23;    // Alt-H: hang up now
constexpr std::uint8_t kLockOut = 0x26;   // Alt-L: security 0, then hang up
}  // namespace sysop_key

// The help pages the bar's second row steps through with F1.
constexpr int kHelpPages = 3;

struct SysopConsoleState {
  bool bar_shown = false;
  int help_page = 0;
  bool in_chat = false;
  bool chat_ending = false;
  bool locked_out = false;
  // A one-off message that takes the second row until the next sysop key.
  std::string notice;
  // This node's status file once written: removed again at the end of the process.
  std::string status_path;
  // The door's name as the door handed it over; empty: the session's door_name.
  std::string door_name;
};
SysopConsoleState& sysop_console();
void reset_sysop_console();

// Installs the console's handlers in the sysop hooks.  The door calls it before start-up,
// with the name the bar and the status file show.
void install_sysop_console(std::string_view door_name);

// The hook handlers, public for tests.
void console_place_bar();
void console_remove_bar();
void console_refresh_bar();
void console_sysop_key(std::uint8_t scan_code);
void console_node_status();
bool console_chat_in_progress();
void console_before_write_back();

// The two rows as drawn (80 characters each).
std::string status_bar_row(int row);
// This node's status file, PORCHLT.N<node> in the door's directory; its text.
std::string node_status_name();
std::string node_status_text();
// Writes the status file whole (written beside, then renamed, under a lock on the node's
// region of PORCHLT.LCK); false when it could not be written.
bool write_node_status();
void remove_node_status();
// A status file's text names its door's process (a line "PID=<id>"); it is stale when that
// process is gone (a door killed with no chance to remove it).  A file without the line, an
// older door's, is taken as live.  The process is looked for on this host only.
bool node_status_is_stale(std::string_view text);
// Removes this node's status file when it is stale; true when one was removed.
bool remove_stale_node_status();

}  // namespace board
