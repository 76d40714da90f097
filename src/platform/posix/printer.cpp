// The printer ports on the host: port n is the device or file named by PORCHLIGHT_LPTn, else
// /dev/lp(n-1), opened at its first byte and kept open for the run.  Owns the adapter and the
// installed Printer.
#include "platform/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/environment.h"
#include "platform/posix/terminal.h"

namespace platform {

namespace {

constexpr int kPorts = 9;  // LPT1..LPT9

class HostPrinter final : public Printer {
 public:
  std::uint8_t print_char(int port, std::uint8_t c) override {
    if (port < 1 || port >= kPorts) return kPrinterTimeOut;
    int& fd = fds_[port];
    if (fd < 0) fd = open_port(port);
    if (fd < 0) return kPrinterTimeOut;
    const char byte = static_cast<char>(c);
    // A printer that cannot take the byte now is a time-out, as the BIOS reported it.
    if (!posix::write_all(fd, &byte, 1, 0)) {
      close(fd);
      fd = -1;  // opened afresh next time: the sysop may have fixed the printer
      return kPrinterTimeOut;
    }
    return kPrinterSelected | kPrinterNotBusy;
  }

 private:
  static int open_port(int port) {
    std::string path = env_value("PORCHLIGHT_LPT" + std::to_string(port));
    // A file named by the sysop is appended to (created when missing).  The default device
    // is only opened: a missing printer must never leave a regular file under /dev.  A
    // device never becomes the door's controlling terminal, and never blocks the door.
    int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if (path.empty())
      path = "/dev/lp" + std::to_string(port - 1);
    else
      flags |= O_CREAT;
    return open(path.c_str(), flags, 0644);
  }

  int fds_[kPorts] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
};

struct PrinterState {
  HostPrinter host;
  Printer* installed = nullptr;
};

PrinterState& printer_state() {
  static PrinterState state;
  return state;
}

}  // namespace

Printer& printer() {
  PrinterState& s = printer_state();
  return s.installed ? *s.installed : s.host;
}

void set_printer(Printer* p) { printer_state().installed = p; }

}  // namespace platform
