// Blocks of DOS memory for large buffers, taken and released around one operation.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace line {

struct DosMemoryState {
  // The blocks handed out and their sizes in bytes (whole paragraphs), so each goes back
  // to the budget whole.
  std::vector<std::pair<std::uint8_t*, std::uint32_t>> blocks;
  // Tests: the out-of-memory message goes here instead of the local screen.
  void (*screen_hook)(std::string_view text) = nullptr;
};
DosMemoryState& dos_memory_state();
// Forgets the blocks handed out (tests; the blocks themselves belong to the memory budget).
void reset_dos_memory();

// A zero-filled block of size bytes (at most 65520).  When none can be had: the two-line
// message on the local screen and exit code 99.
void dos_get_mem(std::uint8_t*& block, std::uint16_t size);
void dos_free_mem(std::uint8_t*& block);
std::uint32_t dos_largest_block();

}  // namespace line
