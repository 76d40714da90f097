// POSIX signal handling for the door: fault signals go to the fault action on a stack of
// their own, hangup signals to the hangup action.  Owns the saved handlers and that stack.
#include "platform/signals.h"

#include <signal.h>
#include <ucontext.h>

#include <cstdint>

// The linker's marks for the start of the program image and the end of its code.
extern "C" char __executable_start[];
extern "C" char etext[];

namespace platform {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGFPE, SIGBUS};
constexpr int kHangupSignals[] = {SIGHUP, SIGTERM, SIGPIPE};
constexpr int kSignalCount = 6;
// Enough for the whole fatal path, which runs on this stack after a fault (a stack
// overflow leaves no room on the ordinary one).
constexpr std::size_t kAltStackBytes = 256 * 1024;

struct SignalState {
  SignalActions actions;
  bool installed = false;
  struct sigaction previous[kSignalCount] = {};
  volatile sig_atomic_t hangup = 0;
  alignas(16) unsigned char alt_stack[kAltStackBytes];
};

SignalState& signal_state() {
  static SignalState state;
  return state;
}

int signal_at(int i) { return i < 3 ? kFaultSignals[i] : kHangupSignals[i - 3]; }

const void* program_counter(void* context, [[maybe_unused]] siginfo_t* info) {
  auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return info->si_addr;
#endif
}

void on_fault(int sig, siginfo_t* info, void* context) {
  const void* pc = program_counter(context, info);
  SignalActions actions = signal_state().actions;
  restore_signal_actions();
  Fault kind = sig == SIGFPE   ? Fault::kArithmetic
               : sig == SIGBUS ? Fault::kBus
                               : Fault::kSegmentation;
  if (actions.fault) actions.fault(kind, code_offset(pc));
  // No action, or it returned: let the restored handler have the signal.
  raise(sig);
}

void on_hangup(int) {
  signal_state().hangup = 1;
  if (signal_state().actions.hangup) signal_state().actions.hangup();
}

}  // namespace

void install_signal_actions(const SignalActions& actions) {
  SignalState& s = signal_state();
  s.actions = actions;
  if (s.installed) return;

  stack_t stack = {};
  stack.ss_sp = s.alt_stack;
  stack.ss_size = sizeof s.alt_stack;
  sigaltstack(&stack, nullptr);

  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    if (i < 3) {
      sa.sa_sigaction = on_fault;
      // SA_NODEFER: a fault inside the fault action meets the restored handler at once.
      sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    } else {
      sa.sa_handler = on_hangup;
      // SA_RESTART: a write interrupted by SIGTERM must not look like a disk error.
      sa.sa_flags = SA_RESTART;
    }
    sigaction(signal_at(i), &sa, &s.previous[i]);
  }
  // A file-size limit must not kill the door half-way through a record: with SIGXFSZ
  // ignored the write fails (EFBIG) and takes the door's ordinary failed-write path.
  struct sigaction ignore = {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, nullptr);
  s.installed = true;
}

void restore_signal_actions() {
  SignalState& s = signal_state();
  if (!s.installed) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(signal_at(i), &s.previous[i], nullptr);
  s.installed = false;
}

void ignore_console_break() {
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
}

bool hangup_signalled() { return signal_state().hangup != 0; }

std::uint32_t code_offset(const void* address) {
  auto a = reinterpret_cast<std::uintptr_t>(address);
  auto start = reinterpret_cast<std::uintptr_t>(__executable_start);
  auto end = reinterpret_cast<std::uintptr_t>(etext);
  if (a >= start && a < end) return static_cast<std::uint32_t>(a - start);
  return static_cast<std::uint32_t>(a);
}

}  // namespace platform
