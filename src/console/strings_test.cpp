// String, number and time routines: number texts, Microsoft binary reals, paths,
// replacements, padding; dates, pauses and the environment from the platform fakes.
#include "console/strings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "board/control_files.h"
#include "board/dos_files.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_memory.h"
#include "platform/fake/fake_video.h"
#include "platform/idle.h"

namespace console {
namespace {

TEST(Strings, NumberTexts) {
  EXPECT_EQ(int_text(-32768), "-32768");
  EXPECT_EQ(int_text(0), "0");
  EXPECT_EQ(word_text(65535), "65535");
  // The lowest 32-bit value is built as a difference because 2147483648 does not fit an int, so
  // the literal cannot simply be negated.
  EXPECT_EQ(long_text(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(zero_pad3(7), "007");
  EXPECT_EQ(zero_pad3(20), "020");
  // Three is a least width: a longer number keeps its digits.
  EXPECT_EQ(zero_pad3(1234), "1234");
  EXPECT_EQ(zero_pad3(-5), "0-5");  // the zeros go in front of the sign, as ever
  EXPECT_EQ(hex_word(10), "000A");
  EXPECT_EQ(hex_word(0xBEEF), "BEEF");
}

// Only digits count towards the groups of three. In "4882k" the k is passed over and the comma
// falls before 882; in "-123" the sign must not earn a comma of its own.
TEST(Strings, ThousandsCountsDigitsFromTheRight) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"0", "0"},
      {"999", "999"},
      {"1000", "1,000"},
      {"65535", "65,535"},
      {"4882k", "4,882k"},
      {"123k", "123k"},
      {"-123", "-123"},
      {"-1234", "-1,234"},
      {"-2147483648", "-2,147,483,648"},
      {"123456", "123,456"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(thousands(r.in), r.out) << r.in;
}

// Digits are joined across whatever stands between them, so "A1B2" gives 12, and a minus is
// skipped like a letter. Ten digits could overflow 32 bits, hence 0 instead of a partial number.
TEST(Strings, DigitsValueReadsEveryDigitInOrder) {
  struct Row {
    const char* in;
    std::int32_t out;
  };
  const Row rows[] = {
      {"A1B2", 12},      {"", 0},         {"no digits", 0}, {"-45", 45}, {"999999999", 999999999},
      {"1234567890", 0}, {"12 34", 1234},
  };
  for (const Row& r : rows) EXPECT_EQ(digits_value(r.in), r.out) << r.in;
}

// The last byte is the exponent, with 0x81 for 2^0; the top bit of the byte before it is the sign,
// and the mantissa has an implied leading 1. For 00 00 20 82 that is 2 * (1 + 0x20/0x80) = 2.5.
// The value drops the fraction, giving 2, while the text rounds halves away from zero, giving "3".
// The text holds ten characters, so "2147483648" fits where "-2147483648" does not.
TEST(Strings, MbfSingle) {
  struct Row {
    std::array<std::uint8_t, 4> b;
    std::int32_t value;
    const char* text;
  };
  const Row rows[] = {
      {{0x00, 0x00, 0x00, 0x00}, 0, "0"},
      {{0x12, 0x34, 0x56, 0x00}, 0, "0"},  // exponent 0 is zero whatever the mantissa
      {{0x00, 0x00, 0x00, 0x81}, 1, "1"},
      {{0x00, 0x00, 0x80, 0x81}, -1, "-1"},
      {{0x00, 0x00, 0x20, 0x82}, 2, "3"},    // 2.5
      {{0x00, 0x00, 0xA0, 0x82}, -2, "-3"},  // -2.5
      {{0x00, 0x00, 0x00, 0x80}, 0, "1"},    // 0.5
      {{0x48, 0xE1, 0x7A, 0x7F}, 0, "0"},    // 0.49
      {{0x00, 0xFF, 0x7F, 0x90}, 65535, "65535"},
      {{0x00, 0x20, 0x71, 0x91}, 123456, "123456"},
      {{0xFF, 0xFF, 0x7F, 0x9F}, 2147483520, "2147483520"},
      {{0x00, 0x00, 0x00, 0xA0}, 0, "2147483648"},       // 2^31: beyond the range
      {{0x00, 0x00, 0x80, 0xA0}, -2147483647 - 1, "0"},  // -2^31: text too long
      {{0x00, 0x00, 0x00, 0xFF}, 0, "0"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(mbf_single_value(r.b.data()), r.value) << r.text;
    EXPECT_EQ(mbf_single_text(r.b.data()), r.text);
  }
}

// The layout is that of the single with a longer mantissa. In the 5000000 row the exponent 0x97
// gives 2^22 = 4194304, and the mantissa bits 0x189680 add 1611392 / 2 = 805696. Fractions are cut
// towards zero for both signs, and a value beyond 32 bits gives 0.
TEST(Strings, MbfDoubleUsesTheTopFortyBits) {
  struct Row {
    std::array<std::uint8_t, 8> b;
    std::int32_t value;
  };
  const Row rows[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {{0, 0, 0, 0, 0, 0, 0, 0x81}, 1},
      {{0xFF, 0xFF, 0, 0, 0, 0, 0, 0x81}, 1},  // the two lowest bytes are dropped
      {{0, 0, 0, 0, 0x80, 0x96, 0x18, 0x97}, 5000000},
      {{0xD0, 0xCC, 0xCC, 0xCC, 0x81, 0x96, 0x98, 0x97}, -5000000},  // -5000000.9
      {{0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x9F}, 2147483647},         // 2147483647.5
      {{0, 0, 0, 0, 0x5E, 0xD0, 0x32, 0xA0}, 0},                     // 3e9: out of range
  };
  for (const Row& r : rows) EXPECT_EQ(mbf_double_value(r.b.data()), r.value);
}

TEST(Strings, CharPosAndReplaceAll) {
  // The first of two matches counts.
  EXPECT_EQ(char_pos('B', "ABCB"), 2);
  EXPECT_EQ(char_pos('Z', "ABC"), 0);
  // Where char is signed, the byte 0xE3 reads as -29, so the comparison has to be made on unsigned
  // bytes to match 227.
  EXPECT_EQ(char_pos(227, "\xE3"), 1);

  Text t("a $N$ b $N$");
  replace_all(t, "$N$", "12");
  EXPECT_EQ(t, "a 12 b 12");

  // A value that holds the name is replaced again and again, ten times in all.
  t = "X";
  replace_all(t, "X", "XX");
  // Each pass adds one X to the single one at the start: 1 + 10 = 11. Without the limit on passes
  // the replacement would not end.
  EXPECT_EQ(t, std::string(11, 'X'));

  // The result is cut at 255 characters.
  t = "AB";
  // Each pass puts 128 characters in place of the A, a gain of 127: 2, then 129, then 256. The cut
  // to 255 takes off the B, which is why the last character is an a.
  replace_all(t, "A", "A" + std::string(127, 'a'));
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.back(), 'a');

  t = "keep";
  // An empty name would match at every position, so it must leave the text alone.
  replace_all(t, "", "x");
  EXPECT_EQ(t, "keep");
}

TEST(Strings, PadFieldAlwaysAddsABlankThenCuts) {
  EXPECT_EQ(pad_field("ABC", 2), "AB");
  EXPECT_EQ(pad_field("ABC", 5), "ABC  ");
  EXPECT_EQ(pad_field("ABC", 3), "ABC");
  EXPECT_EQ(pad_field("", 0), "");
  // The field type holds 80 characters, which caps any larger width.
  EXPECT_EQ(pad_field("X", 200).size(), 80u);
}

// The directory loses its closing separator but keeps a drive colon. The base name is cut to eight
// characters and the extension to four with its dot, while the path without extension keeps the
// long name whole.
TEST(Strings, PathParts) {
  struct Row {
    const char* path;
    const char* dir;
    const char* base;
    const char* ext;
    const char* without_ext;
  };
  const Row rows[] = {
      {"C:\\PCB\\FILE.ZIP", "C:\\PCB", "FILE", ".ZIP", "C:\\PCB\\FILE"},
      {"C:FILE.TXT", "C:", "FILE", ".TXT", "C:FILE"},
      {"\\ROOT", "", "ROOT", "", "\\ROOT"},
      {"PROTRNS", "", "PROTRNS", "", "PROTRNS"},
      {"LONGFILENAME.HTML", "", "LONGFILE", ".HTM", "LONGFILENAME"},
      {"..\\PROTRNS", "..", "PROTRNS", "", "..\\PROTRNS"},  // a dotted directory has no ext
      {"/srv/bbs.d/USERS", "/srv/bbs.d", "USERS", "", "/srv/bbs.d/USERS"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(path_directory(r.path), r.dir) << r.path;
    EXPECT_EQ(path_base_name(r.path), r.base) << r.path;
    EXPECT_EQ(path_ext(r.path), r.ext) << r.path;
    EXPECT_EQ(path_without_ext(r.path), r.without_ext) << r.path;
  }
}

// A path counts as absolute when it begins with a separator or with a letter and a colon. A
// relative directory is kept because it is part of what the name says.
TEST(Strings, FileNameOnlyDropsOnlyAnAbsoluteDirectory) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"C:\\PCB\\FILE.ZIP", "FILE.ZIP"},
      {"DIR\\FILE.ZIP", "DIR\\FILE.ZIP"},  // relative: unchanged
      {"\\PCB\\FILE.ZIP", "FILE.ZIP"},
      {"/srv/bbs/FILE.ZIP", "FILE.ZIP"},
      {"C:X", "X"},
      {"AB", "AB"},
      {"1:\\X", "1:\\X"},  // does not begin with a letter
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(file_name_only(r.in), r.out) << r.in;
}

TEST(Strings, JoinPathUpperCasesAndAddsOneBackslash) {
  EXPECT_EQ(join_path("c:\\pcb", "users"), "C:\\PCB\\USERS");
  EXPECT_EQ(join_path("C:\\PCB\\", "USERS"), "C:\\PCB\\USERS");
  EXPECT_EQ(join_path("", "users"), "USERS");
  EXPECT_EQ(join_path("/srv/", "users"), "/SRV/USERS");  // the current directory, not the root
  // 45 + 1 + 11 = 57 characters, cut to the 50 a path can hold.
  EXPECT_EQ(join_path(std::string(45, 'd'), "PCBOARD.SYS").size(), 50u);
  // The third piece is attached without a backslash, so it can be an extension.
  EXPECT_EQ(join_path3("c:\\", "door", ".cmd"), "C:\\DOOR.CMD");
}

TEST(Strings, EnvIsOnWantsExactlyOnInAnyCase) {
  platform::ScopedFakeEnvironment env;
  // A variable that is not set counts as off.
  EXPECT_FALSE(env_is_on("PROTRNS"));
  struct Row {
    const char* value;
    bool on;
  };
  const Row rows[] = {{"ON", true},   {"on", true},   {"oN", true}, {"OFF", false},
                      {" ON", false}, {"ON ", false}, {"", false},  {"ONE", false}};
  for (const Row& r : rows) {
    env.set("PROTRNS", r.value);
    EXPECT_EQ(env_is_on("PROTRNS"), r.on) << '[' << r.value << ']';
  }
}

TEST(Strings, DateAndTimeFromTheClock) {
  platform::ScopedFakeClock clock;
  clock.set_date(2005, 3, 7);
  // The last argument is in hundredths of a second: 42 becomes 420 ms below, and 99 gives
  // 86399990, ten short of a full day.
  clock.set_time_of_day(9, 5, 7, 42);
  EXPECT_EQ(date_text(), "03-07-05");
  EXPECT_EQ(time_text(), "09:05");
  EXPECT_EQ(seconds_of_day(), 9 * 3600 + 5 * 60 + 7);
  EXPECT_EQ(millis_of_day(), (9 * 3600 + 5 * 60 + 7) * 1000 + 420);
  EXPECT_EQ(minutes_of_day(), 9 * 60 + 5);

  clock.set_date(2000, 12, 31);
  clock.set_time_of_day(23, 59, 59, 99);
  EXPECT_EQ(date_text(), "12-31-00");
  EXPECT_EQ(time_text(), "23:59");
  EXPECT_EQ(millis_of_day(), 86399990);
  EXPECT_EQ(minutes_of_day(), 1439);
}

TEST(Strings, HeapStrings) {
  HeapString s;
  EXPECT_FALSE(s.present());
  free_string(s);  // nothing to release
  save_string(s, "abc");
  EXPECT_TRUE(s.present());
  EXPECT_EQ(s.view(), "abc");
  append_string(s, "def");
  EXPECT_EQ(s.view(), "abcdef");
  // The argument points into the block being replaced, so the new text must be copied before the
  // old block is released or overwritten.
  save_string(s, s.view().substr(1, 2));  // a part of its own value
  EXPECT_EQ(s.view(), "bc");
  save_string(s, std::string(300, 'x'));
  EXPECT_EQ(s.view().size(), 255u);
  save_string(s, "");
  EXPECT_TRUE(s.present());  // an empty text is still a stored text
  free_string(s);
  EXPECT_FALSE(s.present());
  // An absent string and a stored empty one have the same view; only present() tells them apart.
  EXPECT_EQ(s.view(), "");
}

TEST(Strings, SaveStringWarnsWhenTheHeapIsShortAndStoresAnyway) {
  platform::ScopedFakeVideo video;
  {
    platform::ScopedFakeMemory memory(102);  // room for a 2-character text only
    HeapString s;
    save_string(s, "ab");
    EXPECT_EQ(video.passed_through, "");
    // The shortage is only reported: callers still get their text stored, and the warning carries
    // the text itself.
    save_string(s, "abc");
    EXPECT_EQ(s.view(), "abc");
    EXPECT_EQ(video.passed_through, "out of heap, savestr: [abc]\r\n");
  }

  // With the capture file open the warning goes there instead of the screen.
  video.passed_through.clear();
  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeClock clock;
  // The fakes are in place before the board state is reset and the capture opened, so that the
  // capture file is created on the fake disk. The path must be set before open_capture.
  platform::ScopedFakeFiles fs;
  board::reset_dos_files();
  board::reset_control_files();
  board::control_files().capture_path = "CAPTURE.TXT";
  board::open_capture();
  ASSERT_TRUE(board::capture_open());
  {
    platform::ScopedFakeMemory memory(0);
    HeapString s;
    save_string(s, "PROTRNS");
    EXPECT_EQ(s.view(), "PROTRNS");
  }
  board::close_capture();
  EXPECT_EQ(fs.read_file("CAPTURE.TXT"), "out of heap, savestr: [PROTRNS]\r\n");
  EXPECT_EQ(video.passed_through, "");
  // The control-file state outlives this test, so the capture path is cleared for those that
  // follow.
  board::reset_control_files();
}

// An idle wait that returns at once, as the real one does while keys wait unread.
class InstantIdle : public platform::Idle {
 public:
  // The idle in force is remembered before this one takes its place, and the destructor puts it
  // back, so these objects must be destroyed in reverse order of creation.
  InstantIdle() : previous_(&platform::idle()) { platform::set_idle(this); }
  ~InstantIdle() override { platform::set_idle(previous_); }
  // The clock is not moved here, so a pause can end only if wait_ms passes the time in some other
  // way.
  void wait(int) override { ++waits; }
  int waits = 0;

 private:
  platform::Idle* previous_;
};

TEST(Strings, WaitMsGivesUpTimeSlicesUntilThePauseIsOver) {
  platform::ScopedFakeClock clock;
  clock.set_time_of_day(12, 0, 0);
  {
    platform::ScopedFakeIdle idle;
    // The multitasker is looked up once and remembered; clearing it makes this pause do the lookup
    // itself.
    reset_time_slice();
    wait_ms(3000);
    EXPECT_EQ(time_slice_state().multitasker, Multitasker::kNone);
    EXPECT_GE(clock.monotonic_ms(), 3000u);
    EXPECT_LE(clock.monotonic_ms(), 3000u + 20);
    EXPECT_EQ(idle.total_ms, clock.monotonic_ms()) << "the whole pause is spent in slices";
    EXPECT_LE(idle.waits, 5) << "a slice lasts to the next second, not a fixed short poll";
  }
  {
    // Keys typed ahead make every idle wait return at once: the pause sleeps instead of
    // spinning, and still ends on time.
    std::uint64_t start = clock.monotonic_ms();
    InstantIdle idle;
    wait_ms(1000);
    // The clock already stands past 3000 from the block above, so only the difference measures
    // this pause.
    std::uint64_t spent = clock.monotonic_ms() - start;
    EXPECT_GT(spent, 1000u);
    EXPECT_LE(spent, 1000u + 20);
    EXPECT_LE(idle.waits, 3);
  }
  {
    platform::ScopedFakeIdle idle;
    std::uint64_t start = clock.monotonic_ms();
    wait_ms(0);
    EXPECT_LE(clock.monotonic_ms() - start, 40u);  // one slice, give or take the clock's 10 ms
  }
}

// The time of day starts again at 0 at midnight. An end at 86398000 + 15000 = 101398000 ms lies
// beyond any time of day, so a wait for that number alone would not finish; passing midnight has
// to end it, here after 2000 ms.
TEST(Strings, WaitMsStartedBeforeMidnightEndsAtMidnightAtTheLatest) {
  platform::ScopedFakeClock clock;
  platform::ScopedFakeIdle idle;
  clock.set_date(1999, 12, 31);
  clock.set_time_of_day(23, 59, 58, 0);
  wait_ms(15000);
  EXPECT_EQ(date_text(), "01-01-00");
  EXPECT_LT(millis_of_day(), 20);
  // The monotonic clock does not wrap at midnight, so it shows the real length of the wait.
  EXPECT_LE(clock.monotonic_ms(), 2000u + 20);
}

}  // namespace
}  // namespace console
