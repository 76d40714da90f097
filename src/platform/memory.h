// Memory blocks outside the heap (the DOS memory of large buffers) and the heap's reserve.
// Ordinary allocation against a byte budget, so "can't allocate" paths are testable: the
// real budget is generous, the fake one can be shrunk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class Memory {
 public:
  virtual ~Memory() = default;
  // A zero-filled block of `bytes`, or nullptr when the budget has no room.
  virtual void* allocate(std::size_t bytes) = 0;
  virtual void release(void* block, std::size_t bytes) = 0;
  // Bytes in the largest block that allocate() would give now.
  virtual std::uint32_t largest_block() = 0;
};

Memory& memory();
void set_memory(Memory* m);  // nullptr: the real budget

}  // namespace platform
