// DOS memory blocks on a fake budget: whole paragraphs, zero fill, release, and the stop
// with its two-line message when the budget is spent.
#include "line/dos_memory.h"

#include <cstdio>

#include "platform/fake/fake_memory.h"
#include <gtest/gtest.h>

namespace line {
namespace {

void print_screen(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

class DosMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_dos_memory(); }
  platform::ScopedFakeMemory mem{100'000};
};

TEST_F(DosMemoryTest, BlocksAreWholeParagraphsAndZeroFilled) {
  struct Case {
    std::uint16_t size;
    std::size_t asked;
  } cases[] = {{8704, 8704}, {1, 16}, {17, 32}, {0, 0}, {65520, 65520}};
  for (const Case& c : cases) {
    std::uint8_t* block = nullptr;
    dos_get_mem(block, c.size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mem.last_request(), c.asked) << c.size;  // 8704 bytes: 544 paragraphs
    for (std::uint16_t i = 0; i < c.size; ++i) ASSERT_EQ(block[i], 0);
    EXPECT_EQ(mem.in_use(), c.asked);
    dos_free_mem(block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(mem.in_use(), 0u);
  }
  std::uint8_t* none = nullptr;
  dos_free_mem(none);  // nothing held: nothing happens
  EXPECT_EQ(mem.blocks_held(), 0u);
}

TEST_F(DosMemoryTest, LargestBlockIsInWholeParagraphs) {
  mem.set_budget(1000);
  EXPECT_EQ(dos_largest_block(), 992u);
  platform::ScopedFakeMemory huge{2'000'000};
  EXPECT_EQ(dos_largest_block(), 65535u * 16u);  // DOS's count of paragraphs is 16-bit
}

TEST_F(DosMemoryTest, NoRoomEndsTheProgramWithTheMessage) {
  mem.set_budget(5000);
  dos_memory_state().screen_hook = print_screen;
  std::uint8_t* block = nullptr;
  EXPECT_EXIT(dos_get_mem(block, 8704), ::testing::ExitedWithCode(99),
              "^\r\ndos_getmem: Can't allocate 8704 bytes.\r\nLargest available block is 4992 "
              "bytes.$");
}

}  // namespace
}  // namespace line
