// DOS memory blocks on the platform's memory budget: sizes in whole 16-byte paragraphs,
// zero-filled, and an orderly stop (message, exit code 99) when the budget has no room.
// Owns DosMemoryState.
#include "line/dos_memory.h"

#include <cstring>
#include <string>

#include "line/local_screen.h"
#include "platform/memory.h"
#include "platform/process.h"

namespace line {

namespace {

constexpr std::uint32_t kParagraph = 16;
constexpr std::uint32_t kMaxParagraphs = 65535;  // DOS counts paragraphs in 16 bits
constexpr int kOutOfMemoryExit = 99;

void screen_write(std::string_view text) {
  DosMemoryState& s = dos_memory_state();
  if (s.screen_hook)
    s.screen_hook(text);
  else
    ansi_screen_filter(text);
}

}  // namespace

DosMemoryState& dos_memory_state() {
  static DosMemoryState s;
  return s;
}

void reset_dos_memory() { dos_memory_state() = DosMemoryState{}; }

void dos_get_mem(std::uint8_t*& block, std::uint16_t size) {
  std::uint32_t paragraphs = (static_cast<std::uint32_t>(size) + kParagraph - 1) / kParagraph;
  std::uint32_t bytes = paragraphs * kParagraph;
  void* p = platform::memory().allocate(bytes);
  if (!p) {
    std::string text = "\r\ndos_getmem: Can't allocate " + std::to_string(size) +
                       " bytes.\r\nLargest available block is " +
                       std::to_string(dos_largest_block()) + " bytes.";
    screen_write(text);
    platform::end_process(kOutOfMemoryExit);
  }
  block = static_cast<std::uint8_t*>(p);
  std::memset(block, 0, size);
  dos_memory_state().blocks.emplace_back(block, bytes);
}

void dos_free_mem(std::uint8_t*& block) {
  if (!block) return;
  auto& blocks = dos_memory_state().blocks;
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    if (it->first == block) {
      platform::memory().release(block, it->second);
      blocks.erase(it);
      break;
    }
  }
  // A block this module did not hand out is not given back (DOS would refuse it too).
  block = nullptr;
}

std::uint32_t dos_largest_block() {
  std::uint32_t paragraphs = platform::memory().largest_block() / kParagraph;
  if (paragraphs > kMaxParagraphs) paragraphs = kMaxParagraphs;
  return paragraphs * kParagraph;
}

}  // namespace line
