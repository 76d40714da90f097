// The caller's line for tests: bytes injected by the test arrive in order, the carrier can be
// dropped, and everything sent is collected.  Hooks let a test answer like a modem.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/bios_serial.h"

namespace platform {

class FakeBiosSerial : public BiosSerial {
 public:
  void attach(bool line_on_standard_io) override { attached = line_on_standard_io; }
  SerialStatus status(int port) override;
  int receive(int port) override;
  void send(int port, std::string_view bytes) override;
  std::uint8_t modem_control(int) override { return mcr; }
  void set_modem_control(int port, std::uint8_t value) override;

  void inject(std::string_view bytes) {
    for (char c : bytes) received.push_back(static_cast<std::uint8_t>(c));
  }
  void drop_carrier() { carrier = false; }
  void raise_carrier() { carrier = true; }

  bool attached = true;
  bool carrier = true;
  // Lowering DTR hangs the line up, as on a pipe or socket.
  bool dtr_hangs_up = false;
  std::deque<std::uint8_t> received;
  std::string sent;  // also what was sent after the carrier dropped
  int sends = 0;     // calls of send: one per string
  std::uint8_t mcr = kMcrDtr | kMcrRts;
  std::vector<std::uint8_t> mcr_writes;
  int status_calls = 0;
  int last_port = -1;
  // Run at every status call (before it answers) and after every send.
  std::function<void(FakeBiosSerial&)> on_status;
  std::function<void(FakeBiosSerial&, std::string_view)> on_send;
};

// Installs itself for its lifetime; the one that was there before comes back after.
class ScopedFakeBiosSerial : public FakeBiosSerial {
 public:
  ScopedFakeBiosSerial() : previous_(&bios_serial()) { set_bios_serial(this); }
  ~ScopedFakeBiosSerial() override { set_bios_serial(previous_); }
  ScopedFakeBiosSerial(const ScopedFakeBiosSerial&) = delete;
  ScopedFakeBiosSerial& operator=(const ScopedFakeBiosSerial&) = delete;

 private:
  BiosSerial* previous_;
};

}  // namespace platform
