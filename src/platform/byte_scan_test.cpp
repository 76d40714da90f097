// The run scan against a plain loop: every stop byte at every place around the sixteen-byte
// blocks, none at all, and lengths that end inside a block.
#include "platform/byte_scan.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

TEST(ByteScanTest, StopsAtTheFirstOfTheFourBytes) {
  const std::uint8_t stops[] = {'\r', '\n', 26, '@'};
  for (std::size_t n = 0; n <= 50; ++n) {
    std::vector<std::uint8_t> text(n + 1, 0xB3);  // one byte past the end: never looked at
    text[n] = '@';
    EXPECT_EQ(span_without(text.data(), n, '\r', '\n', 26, '@'), n) << "length " << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (const std::uint8_t stop : stops) {
        std::vector<std::uint8_t> t(text);
        t[at] = stop;
        if (at + 3 < n) t[at + 3] = '\n';  // a later stop does not count
        ASSERT_EQ(span_without(t.data(), n, '\r', '\n', 26, '@'), at)
            << "length " << n << ", byte " << int{stop} << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace platform
