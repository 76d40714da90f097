// The signals that stand where DOS had its exit procedure and break keys: faults of the
// program itself (handed to a fault action that never returns), the signals that mean the
// caller or the host is gone (handed to a hangup action), and the console break keys.
#pragma once

#include <cstdint>

namespace platform {

enum class Fault {
  kSegmentation,  // SIGSEGV
  kArithmetic,    // SIGFPE
  kBus,           // SIGBUS
};

struct SignalActions {
  // Runs on a stack of its own; code_offset is the failing instruction (see code_offset).
  // Must not return.
  void (*fault)(Fault kind, std::uint32_t code_offset) = nullptr;
  // SIGHUP, SIGTERM, SIGPIPE: the caller's line or the host has gone away.  Runs inside the
  // signal handler, so it should only set flags.
  void (*hangup)() = nullptr;
};

// Installs handlers for SIGSEGV, SIGFPE, SIGBUS, SIGHUP, SIGTERM and SIGPIPE; the handlers
// found there before are kept for restore_signal_actions.  SIGXFSZ is ignored for good, so a
// write beyond a file-size limit fails like a write to a full disk.  A second call replaces the
// actions and keeps the handlers of the first.
void install_signal_actions(const SignalActions& actions);
// Puts back the handlers that were there before install_signal_actions (nothing when it
// has not run).  The fault handler does this itself before it calls the fault action, so a
// fault inside that action is not caught a second time.
void restore_signal_actions();
// Ctrl-C and Ctrl-\ on the controlling terminal never end the door.
void ignore_console_break();

// True once a hangup signal has arrived in this process.
bool hangup_signalled();

// A code address as sysops can look it up: the offset from the start of the program's
// image when it lies inside it (stable from run to run), otherwise its low 32 bits.
std::uint32_t code_offset(const void* address);

}  // namespace platform
