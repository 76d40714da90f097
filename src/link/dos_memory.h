// Blocks of DOS memory for large buffers, taken and released around one operation.
#pragma once

#include <cstdint>

namespace link {

// A zero-filled block of size bytes (at most 65520).  When none can be had: the two-line
// message on the local screen and exit code 99.
void dos_get_mem(std::uint8_t*& block, std::uint16_t size);
void dos_free_mem(std::uint8_t*& block);
std::uint32_t dos_largest_block();

}  // namespace link
