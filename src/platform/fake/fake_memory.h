// A memory budget for tests that can be shrunk, so "can't allocate" paths run.  Blocks are
// real heap blocks; the fake counts them and remembers the last request.
// ScopedFakeMemory installs one for a scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/memory.h"

namespace platform {

class FakeMemory : public Memory {
 public:
  explicit FakeMemory(std::size_t budget = 600 * 1024) : budget_(budget) {}
  ~FakeMemory() override;
  void* allocate(std::size_t bytes) override;
  void release(void* block, std::size_t bytes) override;
  std::uint32_t largest_block() override;

  // Free bytes the budget allows beside the blocks now held.
  void set_budget(std::size_t free_bytes) { budget_ = in_use_ + free_bytes; }
  std::size_t in_use() const { return in_use_; }
  std::size_t blocks_held() const { return blocks_.size(); }
  std::size_t last_request() const { return last_request_; }
  int allocations() const { return allocations_; }

 private:
  std::size_t budget_;
  std::size_t in_use_ = 0;
  std::size_t last_request_ = 0;
  int allocations_ = 0;
  std::map<void*, std::size_t> blocks_;
};

class ScopedFakeMemory : public FakeMemory {
 public:
  explicit ScopedFakeMemory(std::size_t budget = 600 * 1024)
      : FakeMemory(budget), previous_(&memory()) {
    set_memory(this);
  }
  ~ScopedFakeMemory() override { set_memory(previous_); }
  ScopedFakeMemory(const ScopedFakeMemory&) = delete;
  ScopedFakeMemory& operator=(const ScopedFakeMemory&) = delete;

 private:
  Memory* previous_;
};

}  // namespace platform
