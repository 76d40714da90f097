// Text files on the DOS layer: the whole-line reader on awkward input, the character
// reader, buffered output, appending over an end-of-file mark, and open failures.
#include "line/text_file.h"

#include <string>
#include <vector>

#include "board/dos_files.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"
#include <gtest/gtest.h>

namespace line {
namespace {

// Collects the DOS layer's reports. The hook is installed as a plain function with no context
// argument, so the list has to be shared by the whole program, and SetUp empties it to keep one
// test's reports out of the next.
std::vector<std::string>& reports() {
  static std::vector<std::string> lines;
  return lines;
}
void capture_report(std::string_view line) { reports().emplace_back(line); }

// The fakes are members, so they are in place before SetUp touches the DOS layer and stay until
// the test body has finished.
class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board::reset_dos_files();
    board::dos_file_state().report_hook = capture_report;
    reports().clear();
  }
  // Every line fast_read_line gives until the end-of-file marker (which ends the list).
  std::vector<std::string> lines_of(std::string_view content, std::uint16_t room) {
    fs.write_file("T.TXT", content);
    TextFile f;
    assign_shared_text(f, "T.TXT");
    EXPECT_EQ(text_reset(f), 0);
    std::vector<std::string> out;
    console::PString<255> line;
    // Bounds the loop: a reader that never gave the marker would fail the check below instead of
    // hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
      fast_read_line(f, line, room);
      if (line == "\x1A") break;
      out.push_back(line.str());
    }
    // The marker keeps coming once the data has ended.
    fast_read_line(f, line, room);
    EXPECT_EQ(line, "\x1A");
    // Holds for both kinds of ending: a mark 26 is still unread in the buffer, and at the plain
    // end of the file another refill brings no bytes.
    EXPECT_TRUE(text_eof(f));
    text_close(f);
    return out;
  }

  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeClock clock;
  platform::ScopedFakeFiles fs;
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, FastReadLineOnAwkwardInput) {
  // These lengths straddle the limit. Room 256 keeps 255 characters, so l255 fits whole and l256
  // loses its last one; the later case with room 129 keeps 128 of the 300.
  std::string l255(255, 'a'), l256(256, 'b'), l300(300, 'c');
  struct Case {
    const char* what;
    std::string content;
    std::uint16_t room;
    Lines lines;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", 256, {"one", "two"}},
      {"LF only", "one\ntwo\n", 256, {"one", "two"}},
      {"CR CR LF", "one\r\r\ntwo\r\r\n", 256, {"one", "two"}},
      {"no final LF", "one\r\ntwo", 256, {"one", "two"}},
      {"empty file", "", 256, {}},
      {"empty lines", "\r\n\r\nx\r\n", 256, {"", "", "x"}},
      {"only CRs at the end", "x\r\n\r\r", 256, {"x"}},
      {"255 characters", l255 + "\r\nnext\r\n", 256, {l255, "next"}},
      {"256 characters", l256 + "\r\nnext\r\n", 256, {std::string(255, 'b'), "next"}},
      {"300 characters, room 129", l300 + "\nnext", 129, {std::string(128, 'c'), "next"}},
      {"byte 26 in the middle", "one\r\ntw\x1Ao\r\nthree\r\n", 256, {"one", "tw"}},
      {"byte 26 after a line",
       "one\r\n\x1A"
       "two\r\n",
       256,
       {"one"}},
      {"NUL bytes", std::string("a\0b\r\n", 5), 256, {std::string("a\0b", 3)}},
      {"CR inside a line", "mid\rline\r\n", 256, {"midline"}},
      {"long line, mark inside",
       std::string(37, 'm') + "\x1A" + std::string(20, 'n'),
       256,
       {std::string(37, 'm')}},
      {"long line, CR inside",
       std::string(20, 'p') + "\r" + std::string(20, 'q') + "\n",
       256,
       {std::string(20, 'p') + std::string(20, 'q')}},
      // Longer than the 128-byte buffer: lines run across refills.
      {"across refills",
       std::string(100, 'x') + "\r\n" + std::string(100, 'y') + "\r\n",
       256,
       {std::string(100, 'x'), std::string(100, 'y')}},
  };
  // The contents exercise different paths of the scan. With 37 characters before the mark, two
  // 16-byte steps find nothing and the third hits at offset 5. In the refill case the first 128
  // bytes hold the x line with its CR LF (102 bytes) and 26 of the y characters, so the remaining
  // 74 come from the second read.
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.content, c.room), c.lines) << c.what;
}

TEST_F(TextFileTest, CharacterReaderStopsAtTheMark) {
  fs.write_file("T.TXT",
                "ab\x1A"
                "cd");
  TextFile f;
  assign_shared_text(f, "T.TXT");
  ASSERT_EQ(text_reset(f), 0);
  EXPECT_FALSE(text_eof(f));
  EXPECT_EQ(text_read_char(f), 'a');
  EXPECT_EQ(text_peek_char(f), 'b');
  EXPECT_EQ(text_read_char(f), 'b');
  EXPECT_TRUE(text_eof(f));
  EXPECT_EQ(text_read_char(f), 26);
  // Reading the mark does not advance the buffer position, so a repeated read meets the same byte
  // and "cd" is never reached.
  EXPECT_EQ(text_read_char(f), 26);
  EXPECT_EQ(text_close(f), 0);
  EXPECT_EQ(text_close(f), 103);
}

TEST_F(TextFileTest, OutputIsBufferedUntilFullOrClosed) {
  TextFile f;
  assign_shared_text(f, "OUT.TXT");
  ASSERT_EQ(text_rewrite(f), 0);
  text_write_line(f, "first");
  EXPECT_EQ(fs.read_file("OUT.TXT"), "");  // no write per line
  std::string long_text(200, 'z');
  text_write(f, long_text);
  // "first" with CR LF takes 7 bytes, so 121 of the 200 characters fill the buffer and send it
  // out; the other 79 wait for the close.
  EXPECT_EQ(fs.read_file("OUT.TXT").size(), 128u);  // one full buffer went out
  EXPECT_EQ(text_close(f), 0);
  EXPECT_EQ(fs.read_file("OUT.TXT"), "first\r\n" + long_text);
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST_F(TextFileTest, AppendingOverwritesTheEndOfFileMark) {
  struct Case {
    const char* what;
    // The dash keeps a missing file apart from an empty one, which is a case of its own.
    std::string before;  // "-": no file
    std::string after;
  } cases[] = {
      {"missing file", "-", "new\r\n"},
      {"empty file", "", "new\r\n"},
      {"no mark", "old\r\n", "old\r\nnew\r\n"},
      {"trailing mark", "old\r\n\x1A", "old\r\nnew\r\n"},
      // Text after a mark is data: kept, and the new line goes after it.
      {"mark with text after it", "old\r\n\x1Amore\r\n", "old\r\n\x1Amore\r\nnew\r\n"},
      {"mark in the last block of a long file", std::string(300, 'x') + "\x1A",
       std::string(300, 'x') + "new\r\n"},
  };
  for (const Case& c : cases) {
    if (c.before != "-") fs.write_file("LOG.TXT", c.before);
    TextFile f;
    assign_shared_text(f, "LOG.TXT");
    ASSERT_EQ(text_append(f), 0) << c.what;
    text_write_line(f, "new");
    text_close(f);
    EXPECT_EQ(fs.read_file("LOG.TXT"), c.after) << c.what;
    // The next case must not find this one's text, so the file is removed each time, after the
    // close has released it.
    ASSERT_EQ(fs.remove("LOG.TXT"), 0);
  }
}

TEST_F(TextFileTest, AppendToAFileThatVanishedStartsItAnew) {
  fs.write_file("LOG.TXT", "old\r\n");
  fs.fail_open(1, board::kErrFileNotFound);  // deleted between the test and the open
  TextFile f;
  assign_shared_text(f, "LOG.TXT");
  ASSERT_EQ(text_append(f), 0);
  text_write(f, "new");
  text_close(f);
  // The old line is gone because the append fell back to creating the file, which starts it empty.
  EXPECT_EQ(fs.read_file("LOG.TXT"), "new");
  EXPECT_TRUE(reports().empty());
}

TEST_F(TextFileTest, OpenFailuresGiveTheDosError) {
  fs.make_dir("SUBDIR");
  TextFile f;
  assign_shared_text(f, "MISSING.TXT");
  EXPECT_EQ(text_reset(f), board::kErrFileNotFound);
  EXPECT_EQ(f.mode, TextMode::kClosed);
  assign_shared_text(f, "NODIR\\X.TXT");
  EXPECT_EQ(text_reset(f), board::kErrPathNotFound);
  // Needs no new assignment: a failed open closes the TextFile again but leaves its name and open
  // hook in place.
  EXPECT_EQ(text_rewrite(f), board::kErrPathNotFound);
  // A directory where a file was expected: access denied, reported once (no lock of
  // another node's will ever free it).
  reports().clear();
  assign_shared_text(f, "SUBDIR");
  EXPECT_EQ(text_reset(f), board::kErrAccessDenied);
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(text_close(f), 103);
}

TEST_F(TextFileTest, FailedReadsAreTheEndOfTheData) {
  fs.write_file("T.TXT", "line\r\n");
  TextFile f;
  assign_shared_text(f, "T.TXT");
  ASSERT_EQ(text_reset(f), 0);
  // Set after the open, so only reads fail, and without end, so that no retry can succeed.
  fs.fail_read(1, 30, platform::FakeFiles::kForever);
  EXPECT_TRUE(text_eof(f));
  EXPECT_EQ(text_read_char(f), 26);
  console::PString<255> line;
  // Takes a different route from the two calls above: the direct read fails first, then the read
  // hook fails as well and leaves the buffer empty.
  fast_read_line(f, line, 256);
  EXPECT_EQ(line, "\x1A");
  text_close(f);
}

TEST_F(TextFileTest, LineReadOfALockedRegionWaitsForTheOtherNode) {
  fs.write_file("T.TXT", "line\r\n");
  TextFile f;
  assign_shared_text(f, "T.TXT");
  ASSERT_EQ(text_reset(f), 0);
  // The direct read meets the lock; the retrying read meets it once more, then gets in.
  fs.hold_lock("T.TXT", 0, 0, 2);
  console::PString<255> line;
  fast_read_line(f, line, 256);
  EXPECT_EQ(line, "line");
  // The direct read goes past the DOS layer and reports nothing, so the single report comes from
  // the retrying read.
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(clock.slept_ms(), 3000u);
  text_close(f);
}

TEST_F(TextFileTest, NamesAreCutTo64Characters) {
  TextFile f;
  std::string name(70, 'N');
  assign_shared_text(f, name);
  // The name array has 80 bytes and is zeroed before the copy, so a name cut to 64 characters
  // still ends in a zero byte.
  EXPECT_EQ(std::string(f.name), std::string(64, 'N'));
  EXPECT_EQ(f.name[64], 0);
}

}  // namespace
}  // namespace line
