// What every UART does alike: a transmit hand-over is one write of the holding register.
#include "platform/uart.h"

namespace platform {

std::size_t Uart::transmit(const std::uint8_t* a, std::size_t na, const std::uint8_t* b,
                           std::size_t nb) {
  if (na == 0 && nb == 0) return 0;
  write(uart_reg::kData, na > 0 ? a[0] : b[0]);
  return 1;
}

}  // namespace platform
