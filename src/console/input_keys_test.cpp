// Cursor and function keys from the caller's terminal through get_key: every sequence cut at
// every byte, with and without a pause after its ESC; the lone Esc key; what is dropped; and
// the line editor's cursor keys from either keyboard.
#include <string>
#include <vector>

#include "console/caller_line_fixture.h"  // first: brings in GoogleTest
#include "console/input.h"
#include "console/output.h"
#include "platform/video.h"

namespace console {
namespace {

namespace scan = platform::scan;

class RemoteKeysTest : public CallerLineTest {
 protected:
  // The keys get_key gives for `bytes` followed by "x": the first `cut` bytes are there at
  // once, the rest arrives at the next wait, after `gap_ms` more of the clock.  Keys up to the
  // "x" are returned.
  std::string keys_for(const std::string& bytes, std::size_t cut, int gap_ms) {
    const std::string rest = bytes.substr(cut) + "x";
    serial.inject(bytes.substr(0, cut));
    bool sent = false;
    idle.on_wait = [&](int) {
      if (sent) return;
      sent = true;
      clock.advance_ms(static_cast<std::uint64_t>(gap_ms));
      serial.inject(rest);
      idle.end_early = true;
    };
    std::string keys;
    for (int i = 0; i < 1000; ++i) {
      const std::uint8_t k = get_key();
      if (k == 'x') break;
      keys += static_cast<char>(k);
    }
    idle.on_wait = nullptr;
    return keys;
  }
  static std::string extended(std::uint8_t code) { return std::string(1, '\0') + char(code); }
};

struct Sequence {
  const char* bytes;
  std::uint8_t code;  // 0: names no key, dropped
};

const Sequence kSequences[] = {
    {"\x1b[A", scan::kUp},
    {"\x1b[B", scan::kDown},
    {"\x1b[C", scan::kRight},
    {"\x1b[D", scan::kLeft},
    {"\x1bOA", scan::kUp},
    {"\x1bOB", scan::kDown},
    {"\x1bOC", scan::kRight},
    {"\x1bOD", scan::kLeft},
    {"\x1b[H", scan::kHome},
    {"\x1b[F", scan::kEnd},
    {"\x1bOH", scan::kHome},
    {"\x1bOF", scan::kEnd},
    {"\x1b[1~", scan::kHome},
    {"\x1b[2~", scan::kIns},
    {"\x1b[3~", scan::kDel},
    {"\x1b[4~", scan::kEnd},
    {"\x1b[5~", scan::kPgUp},
    {"\x1b[6~", scan::kPgDn},
    {"\x1bOP", 0x3B},
    {"\x1bOQ", 0x3C},
    {"\x1bOR", 0x3D},
    {"\x1bOS", 0x3E},
    {"\x1b[11~", 0x3B},
    {"\x1b[12~", 0x3C},
    {"\x1b[13~", 0x3D},
    {"\x1b[14~", 0x3E},
    {"\x1b[15~", 0x3F},
    {"\x1b[17~", 0x40},
    {"\x1b[18~", 0x41},
    {"\x1b[19~", 0x42},
    {"\x1b[20~", 0x43},
    {"\x1b[21~", 0x44},
    {"\x1b[[A", 0x3B},
    {"\x1b[[E", 0x3F},
    {"\x1b[1;5C", scan::kCtrlRight},
    // Sequences that name no key: dropped whole.
    {"\x1b[99~", 0},
    {"\x1b[?25h", 0},
    {"\x1b[1;2X", 0},
    {"\x1bOz", 0},
    {"\x1b[0123456789012345678901234567890123456789A", 0},
};

TEST_F(RemoteKeysTest, EverySequenceIsOneKeyWhereverTheReadsEnd) {
  for (const Sequence& s : kSequences) {
    const std::string bytes = s.bytes;
    const std::string want = s.code ? extended(s.code) : "";
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      SCOPED_TRACE(bytes.substr(1) + " cut at " + std::to_string(cut));
      // The rest comes at the next wait, well inside the Esc key's wait.
      EXPECT_EQ(keys_for(bytes, cut, 0), want);
      // Whatever follows the "[" or "O" may take its time.
      if (cut >= 2) {
        EXPECT_EQ(keys_for(bytes, cut, 500), want);
      }
    }
  }
}

TEST_F(RemoteKeysTest, AnEscNotFollowedInTimeIsTheEscKeyAndTheRestIsTyped) {
  for (const Sequence& s : kSequences) {
    const std::string bytes = s.bytes;
    SCOPED_TRACE(bytes.substr(1));
    EXPECT_EQ(keys_for(bytes, 1, kRemoteEscapeWaitMs), "\x1b" + bytes.substr(1));
  }
}

TEST_F(RemoteKeysTest, ALoneEscIsAKeyAfterItsWait) {
  serial.inject("\x1b");
  const std::uint64_t before = clock.monotonic_ms();
  EXPECT_EQ(get_key(), 27);
  EXPECT_GE(clock.monotonic_ms() - before, static_cast<std::uint64_t>(kRemoteEscapeWaitMs));
  EXPECT_LT(clock.monotonic_ms() - before, 200u);
  // An ESC followed by anything but "[" or "O" is the Esc key, then that key.
  EXPECT_EQ(keys_for("\x1b!\x1b\r", 4, 0), "\x1b!\x1b\r");
}

TEST_F(RemoteKeysTest, AnEscFloodIsThatManyEscKeys) {
  const std::string flood(300, '\x1b');
  EXPECT_EQ(keys_for(flood, flood.size(), 0), flood);
  // An ESC [ run over by controls or a new ESC is dropped; the control still counts.
  EXPECT_EQ(keys_for("\x1b[\r\x1b[12\x1b[B", 9, 0), "\r" + extended(scan::kDown));
}

TEST_F(RemoteKeysTest, ASequenceCutByAHangUpIsForgotten) {
  serial.inject("\x1b[1");
  idle.on_wait = [&](int) { serial.drop_carrier(); };
  EXPECT_EQ(get_key(), kCarrierLostCode);
  idle.on_wait = nullptr;
  board::session().logoff_pending = false;
  serial.raise_carrier();
  serial.inject("A");
  EXPECT_EQ(get_key(), 'A');  // not the end of "ESC [ 1 A"
}

TEST_F(RemoteKeysTest, AnEscAtTheEndOfAPastedLineStillLetsEnterThrough) {
  struct Case {
    const char* name;
    std::string keys, text;
  } cases[] = {
      {"escape then Enter", "abc\x1b\r", ""},
      {"half a sequence then Enter", "abc\x1b[\r", "abc"},
      {"a cursor key then Enter", "abc\x1b[D\r", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serial.inject(c.keys);
    Text text;
    input_line(text, 20);
    EXPECT_EQ(text.str(), c.text);
    EXPECT_FALSE(board::session().logoff_pending);
  }
}

// Editing keys in a line, from the caller's terminal and from the sysop's keyboard: the text
// kept and the line the caller's screen shows agree.
TEST_F(RemoteKeysTest, CursorKeysEditTheLine) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // one key each: a sequence, or a character
    std::string text;
  } cases[] = {
      {"insert inside", {"a", "b", "c", "L", "L", "X"}, "aXbc"},
      {"right stops at the end", {"a", "b", "L", "R", "R", "R", "c"}, "abc"},
      {"left stops at the start", {"a", "L", "L", "b"}, "ba"},
      {"home and end", {"b", "c", "H", "a", "E", "d"}, "abcd"},
      {"delete under the cursor", {"a", "b", "c", "H", "D", "R", "D"}, "b"},
      {"delete at the end does nothing", {"a", "b", "D"}, "ab"},
      {"backspace inside", {"a", "b", "c", "L", "\b"}, "ac"},
      {"escape erases from anywhere", {"a", "b", "H", "\x1b", "z"}, "z"},
      {"up and down mean nothing", {"a", "U", "N", "b"}, "ab"},
  };
  struct Key {
    char name;
    std::uint8_t code;
    const char* sequence;
  } const kKeys[] = {
      {'L', scan::kLeft, "\x1b[D"}, {'R', scan::kRight, "\x1bOC"}, {'H', scan::kHome, "\x1b[1~"},
      {'E', scan::kEnd, "\x1b[F"},  {'D', scan::kDel, "\x1b[3~"},  {'U', scan::kUp, "\x1b[A"},
      {'N', scan::kDown, "\x1bOB"},
  };
  for (bool local : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (local ? " (sysop)" : " (caller)"));
      received();
      for (const std::string& k : c.keys) {
        const Key* named = nullptr;
        for (const Key& n : kKeys)
          if (k.size() == 1 && k[0] == n.name) named = &n;
        if (named && local)
          keyboard.press_extended(named->code);
        else if (local)
          keyboard.type(k);
        else
          serial.inject(named ? std::string(named->sequence) : k);
        // A lone ESC is a key once its wait is over: the next key comes after it.
        if (k == "\x1b") clock.advance_ms(kRemoteEscapeWaitMs);
      }
      if (local)
        keyboard.type("\r");
      else
        serial.inject("\r");
      Text text;
      input_line(text, 20);
      EXPECT_EQ(text.str(), c.text);
      // What the caller was sent, drawn on a screen of its own, shows the same line.
      line::reset_local_screen();
      line::ansi_screen_filter(received());
      EXPECT_EQ(platform::screen().row_text(1), c.text);
    }
  }
}

}  // namespace
}  // namespace console
