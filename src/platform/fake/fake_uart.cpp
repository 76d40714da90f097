// The simulated 16550 and 8259: registers, the receive FIFO with its line errors, the holding
// register, and the interrupt identification a 16550 gives.
#include "platform/fake/fake_uart.h"

namespace platform {

bool FakeUart::attach(int port, std::uint16_t base, std::string& problem) {
  attached_port = port;
  attached_base = base;
  if (refuse) {
    problem = refusal;
    return false;
  }
  return true;
}

std::uint8_t FakeUart::read(int reg) {
  using namespace uart_reg;
  switch (reg) {
    case kData: {
      if (rx.empty()) return 0;
      const std::uint8_t b = rx.front().byte;
      rx.pop_front();
      return b;
    }
    case kInterruptEnable:
      return ier;
    case kInterruptId: {
      // Priority as the 16550 gives it: received data, then holding register empty, then
      // modem status.  Identifying the transmit interrupt clears it.
      if ((ier & kIerReceived) && !rx.empty()) return kIirReceived;
      if ((ier & kIerTransmit) && thre_pending_) {
        thre_pending_ = false;
        return kIirTransmit;
      }
      return kIirNonePending;
    }
    case kLineControl:
      return lcr;
    case kModemControl:
      return mcr;
    case kLineStatus: {
      ++line_status_reads;
      std::uint8_t s = thr_full_ ? 0 : (kLineHoldingEmpty | kLineShifterEmpty);
      if (!rx.empty()) s |= kLineDataReady | rx.front().errors;
      return s;
    }
    case kModemStatus:
      ++modem_status_reads;
      if (on_modem_status) on_modem_status(*this);
      return msr;
    default:
      return 0xFF;
  }
}

void FakeUart::write(int reg, std::uint8_t value) {
  using namespace uart_reg;
  switch (reg) {
    case kData:
      ++thr_writes;
      thre_pending_ = false;
      if (hold_transmit) {
        thr_ = value;
        thr_full_ = true;
      } else {
        sent.push_back(static_cast<char>(value));
        thre_pending_ = true;  // instantly empty again
        if (on_transmit) on_transmit(*this, value);
      }
      break;
    case kInterruptEnable:
      // Enabling the transmit interrupt with the holding register empty raises it at once.
      if ((value & kIerTransmit) && !(ier & kIerTransmit) && !thr_full_) thre_pending_ = true;
      ier = value;
      ier_writes.push_back(value);
      break;
    case kFifoControl:
      fifo_writes.push_back(value);
      break;
    case kLineControl:
      lcr = value;
      lcr_writes.push_back(value);
      break;
    case kModemControl:
      mcr = value;
      mcr_writes.push_back(value);
      break;
    default:
      break;
  }
}

void FakeUart::inject(std::string_view bytes, std::uint8_t errors) {
  for (char c : bytes) rx.push_back({static_cast<std::uint8_t>(c), errors});
}

void FakeUart::complete_transmit() {
  if (!thr_full_) return;
  sent.push_back(static_cast<char>(thr_));
  thr_full_ = false;
  thre_pending_ = true;
  if (on_transmit) on_transmit(*this, thr_);
}

bool FakeUart::raise_interrupt() {
  if (pic_mask_byte & (1u << irq_line)) return false;
  InterruptHandler h = vectors[8 + irq_line];
  if (!h) return false;
  h();
  return true;
}

void FakeUart::set_msr_bit(std::uint8_t bit, bool on) {
  msr = static_cast<std::uint8_t>(on ? (msr | bit) : (msr & ~bit));
}

}  // namespace platform
