// The test memory budget: heap blocks counted against a budget a test can shrink.
#include "platform/fake/fake_memory.h"

#include <cstdlib>

namespace platform {

FakeMemory::~FakeMemory() {
  for (auto& [block, bytes] : blocks_) std::free(block);
}

void* FakeMemory::allocate(std::size_t bytes) {
  last_request_ = bytes;
  ++allocations_;
  if (bytes > largest_block()) return nullptr;
  void* block = std::calloc(1, bytes ? bytes : 1);
  if (!block) return nullptr;
  blocks_[block] = bytes;
  in_use_ += bytes;
  return block;
}

void FakeMemory::release(void* block, std::size_t) {
  auto it = blocks_.find(block);
  if (it == blocks_.end()) return;
  in_use_ -= it->second;
  std::free(block);
  blocks_.erase(it);
}

std::uint32_t FakeMemory::largest_block() {
  return static_cast<std::uint32_t>(in_use_ >= budget_ ? 0 : budget_ - in_use_);
}

}  // namespace platform
