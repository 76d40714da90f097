// The BIOS printer service (INT 17h function 0).  Printer port n (1 = LPT1) is the device or
// file named by PORCHLIGHT_LPTn, else /dev/lp(n-1); a byte that cannot be written sets the
// time-out bit of the status.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint8_t kPrinterTimeOut = 0x01;
constexpr std::uint8_t kPrinterSelected = 0x10;
constexpr std::uint8_t kPrinterNotBusy = 0x80;

class Printer {
 public:
  virtual ~Printer() = default;
  // Prints one byte on port n (1-based) and returns the printer status.
  virtual std::uint8_t print_char(int port, std::uint8_t c) = 0;
};

Printer& printer();
void set_printer(Printer* p);  // nullptr: the devices of the host

}  // namespace platform
