// A printer for tests: what each port printed, and a port that stops taking bytes after a
// given count (a printer running out of paper).
#pragma once

#include <map>
#include <string>

#include "platform/printer.h"

namespace platform {

class FakePrinter : public Printer {
 public:
  std::uint8_t print_char(int port, std::uint8_t c) override {
    if (accept >= 0 && static_cast<int>(printed[port].size()) >= accept) return kPrinterTimeOut;
    printed[port] += static_cast<char>(c);
    return kPrinterSelected | kPrinterNotBusy;
  }

  std::map<int, std::string> printed;
  int accept = -1;  // bytes each port takes before it times out; -1 no limit
};

// Installs itself for its lifetime; the one that was there before comes back after.
class ScopedFakePrinter : public FakePrinter {
 public:
  ScopedFakePrinter() : previous_(&printer()) { set_printer(this); }
  ~ScopedFakePrinter() override { set_printer(previous_); }
  ScopedFakePrinter(const ScopedFakePrinter&) = delete;
  ScopedFakePrinter& operator=(const ScopedFakePrinter&) = delete;

 private:
  Printer* previous_;
};

}  // namespace platform
