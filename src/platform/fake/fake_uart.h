// A simulated 16550 and the first 8259 for tests.  The test injects received bytes (with line
// errors if it likes), sets DCD and CTS, takes what was sent, and reads every FIFO-control,
// modem-control and interrupt-mask write.  The transmitter is instant unless `hold_transmit`
// is set; then the holding register stays full until complete_transmit().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/uart.h"

namespace platform {

class FakeUart : public Uart {
 public:
  bool attach(int port, std::uint16_t base, std::string& problem) override;
  void detach() override { ++detaches; }
  void discard_output() override { ++output_discards; }
  std::uint8_t read(int reg) override;
  void write(int reg, std::uint8_t value) override;

  std::uint8_t pic_mask() override { return pic_mask_byte; }
  void set_pic_mask(std::uint8_t mask) override {
    pic_mask_byte = mask;
    mask_writes.push_back(mask);
  }
  void end_of_interrupt() override { ++eoi_count; }
  InterruptHandler vector(int number) override { return vectors[number & 0xFF]; }
  void set_vector(int number, InterruptHandler handler) override {
    vectors[number & 0xFF] = handler;
  }

  // Received bytes; `errors` are line-status bits (overrun, parity, framing, break) that come
  // with each byte of this injection.
  void inject(std::string_view bytes, std::uint8_t errors = 0);
  void set_dcd(bool on) { set_msr_bit(kModemDcd, on); }
  void set_cts(bool on) { set_msr_bit(kModemCts, on); }
  // The byte in the holding register has gone out (with hold_transmit).
  void complete_transmit();
  // The UART raises its interrupt line: the installed handler runs when the line's bit is
  // clear in the mask.  True when it ran.
  bool raise_interrupt();
  // A transmit-holding-empty interrupt is waiting to be identified.
  bool transmit_interrupt_pending() const { return thre_pending_; }

  // Set by attach: what the driver asked for, and whether to refuse.
  int attached_port = 0;
  std::uint16_t attached_base = 0;
  bool refuse = false;
  std::string refusal = "COM1 (simulated) is not there";
  int detaches = 0;
  int output_discards = 0;  // discard_output calls (the caller's Ctrl-K)
  bool hold_transmit = false;

  struct Received {
    std::uint8_t byte;
    std::uint8_t errors;
  };
  std::deque<Received> rx;
  std::string sent;
  int thr_writes = 0;

  std::uint8_t ier = 0;
  std::uint8_t lcr = 0x03;  // 8 data bits, no parity, one stop bit, as the board left it
  std::uint8_t mcr = kMcrDtr | kMcrRts;
  std::uint8_t msr = kModemCts | kModemDsr | kModemDcd;
  std::vector<std::uint8_t> fifo_writes;
  std::vector<std::uint8_t> mcr_writes;
  std::vector<std::uint8_t> ier_writes;
  std::vector<std::uint8_t> lcr_writes;
  int line_status_reads = 0;
  int modem_status_reads = 0;
  // Run for each byte that goes out (a test can answer like a modem).
  std::function<void(FakeUart&, std::uint8_t)> on_transmit;
  // Run at every modem-status read, before it answers (a test can drop DCD "while waiting").
  std::function<void(FakeUart&)> on_modem_status;

  std::uint8_t pic_mask_byte = 0xB8;  // timer, keyboard, COM2 and COM1 unmasked; others masked
  std::vector<std::uint8_t> mask_writes;
  int eoi_count = 0;
  InterruptHandler vectors[256] = {};
  int irq_line = 4;  // which bit of the mask this UART's interrupt line is

 private:
  void set_msr_bit(std::uint8_t bit, bool on);
  bool thr_full_ = false;
  bool thre_pending_ = false;
  std::uint8_t thr_ = 0;
};

// Installs itself for its lifetime; the one that was there before comes back after.
class ScopedFakeUart : public FakeUart {
 public:
  ScopedFakeUart() : previous_(&uart()) { set_uart(this); }
  ~ScopedFakeUart() override { set_uart(previous_); }
  ScopedFakeUart(const ScopedFakeUart&) = delete;
  ScopedFakeUart& operator=(const ScopedFakeUart&) = delete;

 private:
  Uart* previous_;
};

}  // namespace platform
