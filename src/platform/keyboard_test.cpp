// The key decoder: terminal sequences to PC keys from a table, sequences split across reads,
// the lone Esc key after its time-out, UTF-8 typing, and sequences it does not know.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

std::string decode(std::string_view bytes, bool expire_at_end = false) {
  KeyDecoder d;
  for (char c : bytes) d.feed(static_cast<std::uint8_t>(c));
  if (expire_at_end && d.incomplete()) d.expire();
  std::string keys;
  while (d.has_key()) keys += static_cast<char>(d.take_key());
  return keys;
}

std::string ext(std::uint8_t scan_code) {
  return std::string(1, '\0') + static_cast<char>(scan_code);
}

struct KeyCase {
  const char* bytes;
  std::string keys;
};

TEST(KeyDecoderTest, TerminalSequencesBecomePcKeys) {
  const KeyCase cases[] = {
      {"a", "a"},
      {"\r", "\r"},
      {"\x7f", "\x08"},  // the Backspace key
      {"\x03", "\x03"},  // Ctrl-C is a key like any other
      {"\x1bOP", ext(0x3B)},
      {"\x1bOS", ext(0x3E)},
      {"\x1b[11~", ext(0x3B)},
      {"\x1b[15~", ext(0x3F)},
      {"\x1b[17~", ext(0x40)},
      {"\x1b[21~", ext(0x44)},
      {"\x1b[[A", ext(0x3B)},  // Linux console F1
      {"\x1b[[E", ext(0x3F)},
      {"\x1b[23~", ext(0x85)},
      {"\x1b[1;2P", ext(0x54)},   // Shift-F1
      {"\x1b[1;5P", ext(0x5E)},   // Ctrl-F1
      {"\x1b[21;3~", ext(0x71)},  // Alt-F10
      {"\x1b[A", ext(0x48)},
      {"\x1b[B", ext(0x50)},
      {"\x1b[C", ext(0x4D)},
      {"\x1b[D", ext(0x4B)},
      {"\x1bOA", ext(0x48)},
      {"\x1b[1;5D", ext(0x73)},  // Ctrl-Left
      {"\x1b[H", ext(0x47)},
      {"\x1b[F", ext(0x4F)},
      {"\x1b[1~", ext(0x47)},
      {"\x1b[4~", ext(0x4F)},
      {"\x1b[2~", ext(0x52)},
      {"\x1b[3~", ext(0x53)},
      {"\x1b[5~", ext(0x49)},
      {"\x1b[6~", ext(0x51)},
      {"\x1b[Z", ext(0x0F)},
      {"\x1bx", ext(0x2D)},  // Alt-X
      {"\x1bN", ext(0x31)},  // Alt-N
      {"\x1b"
       "1",
       ext(0x78)},
      {"\x1b!", "\x1b!"},                  // Esc, then a key with no Alt form
      {"\x1b\x1b[A", "\x1b" + ext(0x48)},  // Esc, then Up
      {"\x1b[99~x", "x"},                  // an unknown key is dropped
      {"\x1b[?1;2cq", "q"},
      {"\xc3\xa9", "\x82"},      // é
      {"\xe2\x96\x88", "\xdb"},  // full block
      {"\xe2\x82\xac!", "!"},    // the euro sign has no CP437 byte
      {"\xc3"
       "A",
       "\xc3"
       "A"},  // not UTF-8 after all
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << "bytes " << c.bytes + 1;
}

TEST(KeyDecoderTest, SequencesSurviveSplitReads) {
  const std::string bytes = "a\x1b[15~b\x1bOQ\x1b[1;5D\xc3\xa9";
  const std::string whole = decode(bytes);
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    KeyDecoder d;
    for (std::size_t i = 0; i < cut; ++i) d.feed(static_cast<std::uint8_t>(bytes[i]));
    std::string keys;
    while (d.has_key()) keys += static_cast<char>(d.take_key());
    for (std::size_t i = cut; i < bytes.size(); ++i) d.feed(static_cast<std::uint8_t>(bytes[i]));
    while (d.has_key()) keys += static_cast<char>(d.take_key());
    EXPECT_EQ(keys, whole) << "cut at " << cut;
  }
  EXPECT_EQ(whole, "a" + ext(0x3F) + "b" + ext(0x3C) + ext(0x73) + "\x82");
}

TEST(KeyDecoderTest, LoneEscapeCountsAfterItsTimeOut) {
  KeyDecoder d;
  d.feed(27);
  EXPECT_TRUE(d.incomplete());
  EXPECT_FALSE(d.has_key());
  d.expire();
  EXPECT_FALSE(d.incomplete());
  EXPECT_EQ(d.take_key(), 27);
  // An interrupted sequence gives back what it held.
  EXPECT_EQ(decode("\x1b[1", true), "\x1b[1");
  EXPECT_EQ(decode("\xe2\x96", true), "\xe2\x96");
}

TEST(KeyDecoderTest, QueueKeepsItsRoom) {
  KeyDecoder d;
  EXPECT_EQ(d.room(), 255);
  for (int i = 0; i < 300; ++i) d.feed_raw(static_cast<std::uint8_t>('a' + i % 26));
  EXPECT_EQ(d.room(), 0);
  EXPECT_EQ(d.take_key(), 'a') << "the oldest keys are kept";
  EXPECT_EQ(d.room(), 1);
}

}  // namespace
}  // namespace platform
