// Helpers the standard-I/O and terminal adapters share: raw mode with its restore at every
// exit, whole writes, the terminal's size, the named console device, and what the idle wait
// watches.  Internal to platform/posix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::posix {

// Puts a terminal in raw mode for the rest of the run (nothing when fd is not a terminal);
// the first call registers the restore with the process's end.  keep_line_format leaves the
// speed, word length, parity and stop bits as they are (a serial device the board set up).
void make_raw(int fd, bool keep_line_format = false);
// Puts one terminal back as it was found and forgets it.
void restore_terminal(int fd);
// Puts every terminal back as it was found.  Safe in a signal handler.
void restore_terminals();
// `finish` runs at the process's end just before the terminals are put back, while their
// output is still raw (the painter leaves its terminal tidy this way).
void at_terminal_end(void (*finish)());
// A write to a hung-up line or a closed pipe fails with EPIPE instead of ending the process.
void ignore_broken_pipe();

// From the first call on, a change of the terminal's size (SIGWINCH) is noted.
void watch_window_size();
// Whether the size changed since the last take; take clears the mark.  Safe to poll.
bool window_size_pending();
bool take_window_size_change();

bool is_terminal(int fd);
// A TCP socket (IPv4 or IPv6), where the caller's line speaks telnet unless told not to.
bool is_tcp_socket(int fd);
// The terminal's rows and columns, 0 when unknown.
int terminal_rows(int fd);
int terminal_columns(int fd);

// Bytes written to fd that its other side has not taken yet (a terminal's or a socket's
// output queue); false when none or unknown.
bool output_queued(int fd);

// Writes all of data; false on failure.  timeout_ms < 0 waits as long as the line takes.
bool write_all(int fd, const char* data, std::size_t size, int timeout_ms = -1);

// The terminal device of the local console, opened once for reading and writing; -1 when it
// cannot be opened.
int console_device(const std::string& path);

std::uint64_t monotonic_ms();
// The same clock read cheaply, to a few milliseconds: for rate limits looked at many times a
// millisecond.
std::uint64_t coarse_ms();

// For the idle wait: each takes what its device has sent already (so input nobody has read
// yet does not end every wait at once) and gives the descriptor to watch for more, -1 none.
// keyboard_watch shortens timeout_ms while a key sequence is incomplete.
int keyboard_watch(int& timeout_ms);
// line_watch sets timeout_ms to 0 when what it took just now is input the door has not seen.
int line_watch(int& timeout_ms);
// The host UART: the descriptor to watch and its events (POLLIN, POLLOUT), -1 none, with
// timeout_ms shortened to 0 while an interrupt is pending; and, after the wait, the
// interrupt it raises when something is pending.
int uart_watch(short& events, int& timeout_ms);
void uart_deliver(short revents);

}  // namespace platform::posix
