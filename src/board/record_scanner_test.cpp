// RecordScanner: whole records in file order, one DOS read per buffer, the partial record at
// the end dropped, and the end flag after a failed open.
#include "board/record_scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "board/dos_files.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_memory.h"

namespace board {
namespace {

class RecordScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_dos_files();
    reset_record_scanner();
  }
  // n records of `size` bytes, record i filled with the letter 'a' + i % 26, then `extra`
  // bytes of a partial record.
  void make_file(int n, int size, int extra = 0) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes.append(static_cast<std::size_t>(size), char('a' + i % 26));
    bytes.append(static_cast<std::size_t>(extra), '#');
    fs.write_file("USERS", bytes);
  }

  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeClock clock;
  platform::ScopedFakeFiles fs;
  platform::ScopedFakeMemory mem;
};

TEST_F(RecordScannerTest, DeliversWholeRecordsInOrderAndDropsAPartialOne) {
  struct Case {
    int records, extra, want;
  } cases[] = {{0, 0, 0},   {0, 399, 0}, {1, 0, 1},    {10, 0, 10},
               {10, 1, 10}, {11, 0, 11}, {25, 399, 25}};
  for (const Case& c : cases) {
    make_file(c.records, 400, c.extra);
    RecordScanner s;
    scanner_open(s, "USERS", 10, 400);
    ASSERT_FALSE(scanner_at_end());
    std::uint8_t record[400];
    int got = 0;
    while (scanner_next(s, record)) {
      EXPECT_EQ(scanner_position(s), got + 1);
      EXPECT_EQ(record[0], 'a' + got % 26);
      EXPECT_EQ(record[399], 'a' + got % 26);
      ++got;
    }
    EXPECT_TRUE(scanner_at_end());
    EXPECT_EQ(got, c.want) << c.records << " records + " << c.extra;
    scanner_close(s);
    EXPECT_EQ(mem.blocks_held(), 0u);
  }
}

TEST_F(RecordScannerTest, ReadsOneBufferPerDosRead) {
  make_file(25, 400);
  RecordScanner s;
  scanner_open(s, "USERS", 10, 400);
  EXPECT_EQ(s.buffer_size, 4000);
  EXPECT_EQ(mem.last_request(), 4000u);
  int reads_before = fs.reads();
  std::uint8_t record[400];
  while (scanner_next(s, record)) {
  }
  // 10 + 10 + 5 records, then the read that finds the end.
  EXPECT_EQ(fs.reads() - reads_before, 4);
  scanner_close(s);
}

TEST_F(RecordScannerTest, EndLeavesTheDestinationAlone) {
  make_file(1, 400);
  RecordScanner s;
  scanner_open(s, "USERS", 10, 400);
  std::uint8_t record[400];
  ASSERT_TRUE(scanner_next(s, record));
  record[0] = 'Z';
  EXPECT_FALSE(scanner_next(s, record));
  EXPECT_EQ(record[0], 'Z');
  EXPECT_EQ(scanner_position(s), 1);
  scanner_close(s);
}

TEST_F(RecordScannerTest, BufferStaysBelow64K) {
  make_file(3, 400);
  RecordScanner s;
  scanner_open(s, "USERS", 1000, 400);
  EXPECT_EQ(s.records_per_buffer, 162);  // 65024 / 400
  EXPECT_EQ(s.buffer_size, 64800);
  scanner_close(s);
}

TEST_F(RecordScannerTest, FailedOpenIsAtTheEndAndTakesNoMemory) {
  RecordScanner s;
  scanner_open(s, "NOSUCH", 10, 400);
  EXPECT_TRUE(scanner_at_end());
  EXPECT_EQ(s.handle, -1);
  EXPECT_EQ(mem.blocks_held(), 0u);
  std::uint8_t record[400] = {};
  EXPECT_FALSE(scanner_next(s, record));
  scanner_close(s);
  // A long path is kept to 64 characters.
  scanner_open(s, std::string(80, 'P'), 10, 400);
  EXPECT_EQ(s.file_name.size(), 64u);
}

}  // namespace
}  // namespace board
