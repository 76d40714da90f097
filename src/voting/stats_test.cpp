// GBLSTATS.DAT: counting from a missing, empty or short file, the 16-bit wrap, and the S
// command's display with and without the share line.
#include "voting/stats.h"

#include "voting/door_files_fixture.h"

namespace voting {
namespace {

// The counts as GBLSTATS.DAT holds them, low byte first: record(12345, 7) is the bytes 39 30 07 00
// in hex. The braces build the string byte by byte, so zero bytes are kept.
std::string record(std::uint16_t granted, std::uint16_t denied) {
  return {static_cast<char>(granted & 0xFF), static_cast<char>(granted >> 8),
          static_cast<char>(denied & 0xFF), static_cast<char>(denied >> 8)};
}

class StatsTest : public DoorScreenTest {};

TEST_F(StatsTest, CountsStartFromZeroWhenThereIsNoWholeRecord) {
  struct Case {
    const char* name;
    bool exists;
    // The three-byte row passes its length because a bare literal would end at the zero byte,
    // leaving only 07.
    std::string bytes;
  } cases[] = {{"missing", false, ""},
               {"empty", true, ""},
               {"one byte", true, "\x07"},
               {"three bytes", true, std::string("\x07\x00\x09", 3)}};
  // The missing row has to come first: each pass ends with an empty file in place, not with none.
  for (const Case& c : cases) {
    if (c.exists) fs.write_file(kStatsFile, c.bytes);
    count_verdict(true);
    // A leftover 07 must not be taken as a count, which would give 8 here.
    EXPECT_EQ(fs.read_file(kStatsFile), record(1, 0)) << c.name;
    count_verdict(false);
    count_verdict(false);
    EXPECT_EQ(fs.read_file(kStatsFile), record(1, 2)) << c.name;
    fs.write_file(kStatsFile, "");
  }
}

TEST_F(StatsTest, CountsWrapAt65535) {
  // 65535 + 1 and 65534 + 2 both come to 0. A carry out of granted into denied would leave denied
  // at 1.
  fs.write_file(kStatsFile, record(65535, 65534));
  count_verdict(true);
  count_verdict(false);
  count_verdict(false);
  EXPECT_EQ(fs.read_file(kStatsFile), record(0, 0));
  GlobalStats s = read_global_stats();
  EXPECT_EQ(s.granted, 0);
  EXPECT_EQ(s.denied, 0);
}

TEST_F(StatsTest, DisplayWithoutAFileShowsZerosAndLeavesARecordOfZeros) {
  show_global_stats();
  EXPECT_EQ(received(),
            "\r\nGlobal Statistics\r\n\r\n"
            "       0 accounts granted access.\r\n"
            "       0 accounts denied access.\r\n\r\n");
  EXPECT_EQ(fs.read_file(kStatsFile), record(0, 0));
  fs.write_file(kStatsFile, "\x01\x02");  // no whole record: made one of zeros
  show_global_stats();
  EXPECT_EQ(fs.read_file(kStatsFile), record(0, 0));
}

TEST_F(StatsTest, ShareLineOnlyWhenBothCountsAreNonZero) {
  struct Case {
    std::uint16_t granted, denied;
    // For {65535, 1} the sum, 65536, no longer fits 16 bits, and 99.998 rounds up to 100.00.
    const char* share;  // nullptr: no share line
  } cases[] = {
      {2, 1, "66.67"}, {5, 0, nullptr}, {0, 3, nullptr}, {1, 1, "50.00"}, {65535, 1, "100.00"}};
  for (const Case& c : cases) {
    fs.write_file(kStatsFile, record(c.granted, c.denied));
    show_global_stats();
    // Holds this case's output only: {5, 0} follows a case that shows the share line and must find
    // none.
    std::string shown = received();
    std::string line =
        std::string(c.share ? c.share : "") + "% of new users who apply here get access.\r\n\r\n";
    if (c.share)
      EXPECT_NE(shown.find(line), std::string::npos) << shown;
    else
      EXPECT_EQ(shown.find("% of new"), std::string::npos) << shown;
    EXPECT_EQ(fs.read_file(kStatsFile), record(c.granted, c.denied));  // the display writes nothing
  }
  // Both counts are right-aligned in eight columns: three spaces before 12345, seven before 7.
  fs.write_file(kStatsFile, record(12345, 7));
  show_global_stats();
  EXPECT_NE(received().find("   12345 accounts granted access.\r\n       7 accounts denied"),
            std::string::npos);
}

}  // namespace
}  // namespace voting
