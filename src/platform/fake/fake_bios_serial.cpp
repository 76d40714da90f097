// The fake caller's line: the BIOS serial services over an in-memory queue.
#include "platform/fake/fake_bios_serial.h"

namespace platform {

// Plays the caller's modem from plain members a test sets and reads: status turns received and
// carrier into BIOS bits, receive drains the queue and send collects into sent.
SerialStatus FakeBiosSerial::status(int port) {
  ++status_calls;
  last_port = port;
  if (on_status) on_status(*this);
  SerialStatus s;
  s.line = kLineHoldingEmpty | kLineShifterEmpty;
  s.modem = kModemCts | kModemDsr;
  // A detached line still reports room to send, but no data and no carrier.
  if (!attached) return s;
  if (!received.empty()) s.line |= kLineDataReady;
  if (carrier) s.modem |= kModemDcd;
  return s;
}

int FakeBiosSerial::receive(int port) {
  last_port = port;
  if (!attached || received.empty()) return -1;
  const std::uint8_t b = received.front();
  received.pop_front();
  return b;
}

void FakeBiosSerial::send(int port, std::string_view bytes) {
  last_port = port;
  if (!attached) return;
  ++sends;
  sent.append(bytes);
  if (on_send) on_send(*this, bytes);
}

void FakeBiosSerial::set_modem_control(int port, std::uint8_t value) {
  last_port = port;
  // Only DTR going from on to off drops the carrier, so mcr is compared before it is overwritten.
  if (dtr_hangs_up && (mcr & kMcrDtr) && !(value & kMcrDtr)) carrier = false;
  mcr = value;
  mcr_writes.push_back(value);
}

}  // namespace platform
