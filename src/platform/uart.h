// The serial port at register level: an 8250/16450/16550 UART's seven registers (offsets +0
// to +6 from its base address) and the first 8259 interrupt controller's mask byte, vectors
// and end-of-interrupt.  The host implementation maps the registers onto a descriptor; tests
// install a simulated 16550.  Nothing interrupts asynchronously: the serial driver runs its
// service routine at every kick and wait, and the host delivers an interrupt only while the
// door yields its time slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Register offsets from the base address.
namespace uart_reg {
constexpr int kData = 0;  // read: receive buffer; write: transmit holding
constexpr int kInterruptEnable = 1;
constexpr int kInterruptId = 2;  // read
constexpr int kFifoControl = 2;  // write
constexpr int kLineControl = 3;
constexpr int kModemControl = 4;
constexpr int kLineStatus = 5;
constexpr int kModemStatus = 6;
}  // namespace uart_reg

// Line status register.
constexpr std::uint8_t kLineDataReady = 0x01;
constexpr std::uint8_t kLineOverrun = 0x02;
constexpr std::uint8_t kLineParity = 0x04;
constexpr std::uint8_t kLineFraming = 0x08;
constexpr std::uint8_t kLineBreak = 0x10;
constexpr std::uint8_t kLineErrors = kLineOverrun | kLineParity | kLineFraming | kLineBreak;
constexpr std::uint8_t kLineHoldingEmpty = 0x20;
constexpr std::uint8_t kLineShifterEmpty = 0x40;
constexpr std::uint8_t kLineTimeOut = 0x80;  // the BIOS's time-out bit (AH of function 3)
// Modem status register.
constexpr std::uint8_t kModemCts = 0x10;
constexpr std::uint8_t kModemDsr = 0x20;
constexpr std::uint8_t kModemDcd = 0x80;
// Modem control register.
constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrRts = 0x02;
constexpr std::uint8_t kMcrOut2 = 0x08;
// Line control register: divisor latch access.
constexpr std::uint8_t kLcrDivisorLatch = 0x80;
// Interrupt enable register: received data, transmit holding register empty, modem status.
constexpr std::uint8_t kIerReceived = 0x01;
constexpr std::uint8_t kIerTransmit = 0x02;
constexpr std::uint8_t kIerModemStatus = 0x08;
// Interrupt identification register: bit 0 clear while an interrupt is pending; bits 1-2 say
// which (kIir* after masking with kIirCause).
constexpr std::uint8_t kIirNonePending = 0x01;
constexpr std::uint8_t kIirCause = 0x06;
constexpr std::uint8_t kIirModemStatus = 0x00;
constexpr std::uint8_t kIirTransmit = 0x02;
constexpr std::uint8_t kIirReceived = 0x04;
constexpr std::uint8_t kIirLineStatus = 0x06;
// FIFO control values the driver writes: FIFOs on with a 14-byte receive trigger, and off.
constexpr std::uint8_t kFifoOnTrigger14 = 0xC1;
constexpr std::uint8_t kFifoOff = 0x00;
// The 8259's end-of-interrupt command.
constexpr std::uint8_t kEndOfInterrupt = 0x20;

using InterruptHandler = void (*)();

class Uart {
 public:
  virtual ~Uart() = default;
  // Finds COM`port` (1..8) at `base`; false when there is no usable port, with `problem`
  // saying what was found instead (for the caller log).
  virtual bool attach(int port, std::uint16_t base, std::string& problem) = 0;
  // Lets go of the port after the driver has put its registers back.
  virtual void detach() = 0;
  virtual std::uint8_t read(int reg) = 0;
  virtual void write(int reg, std::uint8_t value) = 0;

  // Hands the transmitter as much of a then b as it takes now and returns how many bytes it
  // took, in order.  A UART takes one byte when its holding register is empty, so this is one
  // transmit-holding write; the host's transmitter is a descriptor and takes the lot in one
  // write.  The driver checks CTS and XOFF before it calls this.
  virtual std::size_t transmit(const std::uint8_t* a, std::size_t na, const std::uint8_t* b,
                               std::size_t nb);
  // The door is about to wait: what the transmitter holds goes onto the line now.
  virtual void flush() {}
  // The caller's Ctrl-K: what the transmitter holds, and on a terminal what the host's kernel
  // still holds for the caller, is dropped (the driver has emptied its rings).
  virtual void discard_output() {}
  // A modem is on the line: its carrier may drop for a moment and come back, and it holds
  // output of its own.  A socket or pseudo-terminal has none: once closed it stays closed.
  virtual bool has_modem() { return true; }
  // Output handed over has not reached the other side yet (the host's kernel still holds it).
  virtual bool output_pending() { return false; }
  // The transmitter keeps what it is handed until it has a block to write or the door waits
  // (the host's descriptor): the driver may then hand it text in blocks of its own rather
  // than at every send.  A UART starts sending at the first byte, so it must be kicked then.
  virtual bool holds_output() { return false; }
  // The caller's line is the process's standard input or output (the local console must then
  // stay off them).
  virtual bool on_standard_io() { return false; }

  // The first 8259: its mask byte (port 21h), end-of-interrupt (port 20h), and the vectors.
  virtual std::uint8_t pic_mask() = 0;
  virtual void set_pic_mask(std::uint8_t mask) = 0;
  virtual void end_of_interrupt() = 0;
  virtual InterruptHandler vector(int number) = 0;
  virtual void set_vector(int number, InterruptHandler handler) = 0;
};

Uart& uart();
void set_uart(Uart* u);  // nullptr: the host UART

}  // namespace platform
