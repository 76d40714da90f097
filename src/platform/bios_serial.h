// The BIOS serial services (INT 14h functions 1, 2 and 3) and the modem control register, as
// the host that started the door provides them: the caller's line is the process's standard
// input and output.  "Data ready" is input waiting; DCD is input neither at end of file nor
// hung up; sends are gathered and written a few KB at a time, and always before a wait.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/uart.h"

namespace platform {

// The status bits and the modem control register are the UART's (platform/uart.h).
struct SerialStatus {
  std::uint8_t line = 0;
  std::uint8_t modem = 0;
};

// `port` is the BIOS port number (0 for COM1); the line on standard I/O answers to every one.
class BiosSerial {
 public:
  virtual ~BiosSerial() = default;
  // Whether the caller's line is on standard input and output.  When it is not (the sysop's
  // console is there instead), the services see no line: no data, no carrier, sends dropped.
  virtual void attach(bool line_on_standard_io) = 0;
  // Function 3.
  virtual SerialStatus status(int port) = 0;
  // Function 2: the oldest received byte, or -1 when none is there (the BIOS's time-out).
  virtual int receive(int port) = 0;
  // Function 1 for each byte of the text, in order.  The host gathers what is sent and writes
  // it in few writes (a line, CR LF included, in one); flush writes what it holds.  Harmless
  // after a hang-up.
  virtual void send(int port, std::string_view bytes) = 0;
  // What was sent goes onto the line now: the door is about to wait, or to let go of the line.
  virtual void flush() {}
  // The modem control register (DTR, RTS, OUT2).  Lowering DTR hangs up: on a serial line the
  // DTR signal drops; on a pipe, socket or pseudo-terminal the output is closed and the line
  // counts as hung up from then on.
  virtual std::uint8_t modem_control(int port) = 0;
  // As Uart::has_modem and Uart::output_pending: a serial terminal has a modem; a pipe,
  // socket or pseudo-terminal has none.
  virtual bool has_modem() { return true; }
  virtual bool output_pending() { return false; }
  virtual void set_modem_control(int port, std::uint8_t value) = 0;
};

BiosSerial& bios_serial();
void set_bios_serial(BiosSerial* s);  // nullptr: the standard-I/O adapter

}  // namespace platform
