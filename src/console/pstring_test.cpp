// PString: capacity cuts, the stored layout of the door's files, unsigned bytes.
#include "console/pstring.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(PString, AssignAndAppendKeepTheFirstNBytes) {
  PString<5> s("abcdefgh");
  EXPECT_EQ(s, "abcde");
  s = "ab";
  EXPECT_TRUE(s.append("cd"));
  EXPECT_FALSE(s.append("XYZ"));
  EXPECT_EQ(s, "abcdX");
  EXPECT_FALSE(s.push_back('!'));
  PString<255> big(std::string(300, 'x'));
  EXPECT_EQ(big.size(), 255u);
  PString<3> from_big(big);
  EXPECT_EQ(from_big, "xxx");
}

TEST(PString, BytesAboveSevenBitAreUnsigned) {
  PString<4> s;
  s.push_back(227);
  s.push_back(255);
  EXPECT_EQ(s[0], 227);
  EXPECT_GT(s[1], ' ');
  EXPECT_EQ(s.back(), 255);
}

TEST(PString, StoredLayoutHasLengthByteAndZeroFill) {
  PString<8> s("ab");
  std::uint8_t out[9];
  std::memset(out, 0xAA, sizeof out);
  s.store(out);
  const std::uint8_t want[9] = {2, 'a', 'b', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(out, want, 9));
  out[0] = 200;  // a damaged length byte is taken as the capacity
  PString<8> back;
  back.load(out);
  EXPECT_EQ(back.size(), 8u);
}

TEST(PString, InsertOfItsOwnTextAndPastTheCapacity) {
  PString<8> s("abcd");
  s.insert(2, s.view());  // the inserted text is the string itself
  EXPECT_EQ(s, "ababcdcd");
  s.insert(1, "XYZ");  // what no longer fits at the end is cut
  EXPECT_EQ(s, "aXYZbabc");
  s.insert(8, "!");  // appending to a full string: nothing fits
  EXPECT_EQ(s, "aXYZbabc");
  PString<8> t("ab");
  t.insert(5, "cd");  // a position past the end appends
  EXPECT_EQ(t, "abcd");
}

TEST(PString, EraseAndInsert) {
  PString<6> s("abcdef");
  s.erase(1, 2);
  EXPECT_EQ(s, "adef");
  s.insert(1, "XYZ");
  EXPECT_EQ(s, "aXYZde");
  s.erase(10);
  EXPECT_EQ(s, "aXYZde");
}

}  // namespace
}  // namespace console
