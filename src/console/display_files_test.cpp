// Display files on the fake line and files: the variant chosen, what the caller receives
// line by line (codes, macros, long lines, the end mark), the more prompt inside a file, the
// help topics, the logoff and result modes, tight memory, and two real screens.
#include "console/display_files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/caller_line_fixture.h"  // first: brings in GoogleTest
#include "console/output.h"

namespace console {
namespace {

class DisplayFilesTest : public CallerLineTest {
 protected:
  void SetUp() override {
    CallerLineTest::SetUp();
    console_state().line_counter = kNonStop;
  }
  // Shows the file written with `bytes` and returns what the caller received.
  std::string show(std::string_view bytes, int mode = 1) {
    files.write_file("SCREEN", bytes);
    received();
    display_file_mode("SCREEN", mode);
    return received();
  }
};

TEST_F(DisplayFilesTest, VariantSearch) {
  struct Case {
    const char* name;
    std::vector<const char*> present;
    bool graphics;
    std::int16_t security;
    const char* language;
    const char* chosen;
  };
  const Case cases[] = {
      {"PROMORE", {"PROMORE"}, false, 20, "", "PROMORE"},
      {"PROMORE", {"PROMORE", "PROMOREG"}, true, 20, "", "PROMOREG"},
      {"PROMORE", {"PROMORE", "PROMOREG"}, false, 20, "", "PROMORE"},
      {"PROMORE", {"020MOREG", "PROMOREG", "020MORE", "PROMORE"}, true, 20, "", "020MOREG"},
      {"PROMORE", {"PROMOREG", "020MORE"}, true, 20, "", "PROMOREG"},
      {"PROMORE", {"020MORE", "PROMORE"}, true, 20, "", "020MORE"},
      {"NEWUSER.M", {"110USER.MG", "NEWUSER.MG"}, true, 110, "", "110USER.MG"},
      {"NEWUSER.M", {"NEWUSER.M", "NEWUSER.MG"}, false, 110, "", "NEWUSER.M"},
      {"PROMORE", {"123MORE", "PROMORE"}, false, 1234, "", "123MORE"},
      {"PROMORE", {"PROMORE.SPA", "PROMORE"}, false, 20, ".SPA", "PROMORE.SPA"},
      {"PROMORE", {"PROMOREG.SPA", "PROMORE.SPA", "PROMOREG"}, true, 20, ".SPA", "PROMOREG.SPA"},
      {"ABC", {"020", "ABC"}, false, 20, "", "ABC"},              // too short for a prefix
      {"ABCG", {"020G", "ABCGG"}, true, 20, "", "ABCGG"},         // four with G: still too short
      {"AB1DEF", {"020DEF", "AB1DEF"}, false, 20, "", "AB1DEF"},  // third character a digit
      {"VERYLONGNAME.TEXT", {"VERYLONG.TEX"}, false, 20, "", "VERYLONG.TEX"},
      {"SUB\\PROMORE", {"SUB/020MORE"}, false, 20, "", "SUB\\020MORE"},
      {"MISSING", {"PROMORE"}, true, 20, "", ""},
  };
  files.make_dir("SUB");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " -> " + c.chosen);
    for (const char* f : c.present) files.write_file(f, "x\r\n");
    board::session().graphics_on = c.graphics;
    board::session().caller_security = c.security;
    board::session().language_ext = c.language;
    received();
    display_file(c.name);
    EXPECT_EQ(display_files_state().last_file.str(), c.chosen);
    const std::string out = received();
    EXPECT_EQ(out.empty(), std::string(c.chosen).empty());
    for (const char* f : c.present) std::remove(files.path(f).c_str());
  }
}

TEST_F(DisplayFilesTest, WhatTheCallerReceives) {
  struct Case {
    const char* name;
    std::string file;
    bool graphics;
    std::string sent;
  };
  const std::string reset = "\x1b[0m";
  const Case cases[] = {
      {"lines", "One\r\n\r\nTwo\r\n", false, "One\r\n\r\nTwo\r\n"},
      {"no final line end", "One\r\nTwo", false, "One\r\nTwo"},
      {"bare LF ends a line, CR alone is dropped", "A\nB\rC\r\n", false, "A\r\nBC\r\n"},
      {"codes with graphics", "@X1FHi@X07\r\n", true, reset + "\x1b[0;1;44mHi" + reset + "\r\n"},
      {"codes without graphics vanish", "@X1FHi@X07\r\n", false, "Hi\r\n"},
      {"malformed codes vanish too", "a@XZZb@X1fc@x1Fd\r\n", true, reset + "abc@x1Fd\r\n"},
      // What is left of a code is shown, as macro expansion shows it.
      {"a lone @X at the end", "ab@X", true, reset + "ab@x"},
      {"and a three-character one", "ab@X1", true, reset + "ab@x1"},
      {"the end mark ends the display",
       "ab\r\ncd\x1a"
       "ef\r\n",
       false, "ab\r\ncd"},
      {"NULs pass", std::string("a\0b\r\n", 5), false, std::string("a\0b\r\n", 5)},
      {"macros", "Hi @USER@\r\n", false, "Hi JOHN DOE\r\n"},
      {"macro switch", "@USER@\r\n$NOMACS$\r\n@USER@\r\n$NOMACS$\r\n@USER@\r\n", false,
       "JOHN DOE\r\n\r\n@USER@\r\n\r\nJOHN DOE\r\n"},
      {"a switch never closed", "$NOMACS$\r\n@USER@", false, "\r\n@USER@"},
      {"empty file", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board::session().graphics_on = c.graphics;
    EXPECT_EQ(show(c.file), c.sent);
  }
  EXPECT_EQ(files.open_handles(), 0);
  EXPECT_EQ(memory.blocks_held(), 0u);
}

TEST_F(DisplayFilesTest, LongLinesAreShownInPartsWithoutALineEnd) {
  EXPECT_EQ(show(std::string(300, 'x') + "\r\n"), std::string(300, 'x') + "\r\n");
  EXPECT_EQ(show(std::string(10000, 'y') + "\r\nz"), std::string(10000, 'y') + "\r\nz");
  // A code across the cut after 250 characters is not one.
  board::session().graphics_on = true;
  EXPECT_EQ(show(std::string(249, 'x') + "@X1Fa\r\n"),
            "\x1b[0m" + std::string(249, 'x') + "@x1Fa\r\n");
  // Colour sequences make a line longer than its codes: nothing is cut.
  std::string coded;
  for (int i = 0; i < 60; ++i) coded += "@X1Fab";
  const std::string out = show(coded + "\r\n");
  EXPECT_EQ(count(out, "\x1b[0;1;44mab"), 60);
}

TEST_F(DisplayFilesTest, TheMorePromptStopsADisplay) {
  console_state().page_length = 10;
  console_state().line_counter = 1;
  std::string file;
  for (int i = 0; i < 30; ++i) file += "L" + std::to_string(i) + "\r\n";
  serial.inject("n\r");
  const std::string out = show(file);
  EXPECT_EQ(count(out, "\r\nL"), 9);
  EXPECT_EQ(out.find("L10"), std::string::npos);
  EXPECT_EQ(count(out, "More:"), 1);
  EXPECT_GE(console_state().line_counter, kDisplayStopped);
  EXPECT_LT(console_state().line_counter, kDisplayAbandoned);
}

// Without more prompts (a page length of 5 or less, or the non-stop parameter) nothing resets
// the line count: a long file must still be shown to its end, never stopped at line 999.
TEST_F(DisplayFilesTest, WithoutMorePromptsAFileOfFiveThousandLinesIsShownWhole) {
  std::string file;
  for (int i = 1; i <= 5000; ++i) file += "L" + std::to_string(i) + "\r\n";
  struct Case {
    std::uint8_t page_length;
    bool nonstop_param;
  };
  for (const Case c : {Case{5, false}, Case{0, false}, Case{23, true}}) {
    SCOPED_TRACE(c.page_length);
    console_state().page_length = c.page_length;
    board::session().nonstop_param = c.nonstop_param;
    console_state().line_counter = 1;
    const std::string out = show(file);
    EXPECT_EQ(count(out, "\r\n"), 5000);
    EXPECT_NE(out.find("\r\nL5000\r\n"), std::string::npos);
    EXPECT_EQ(out.find("More:"), std::string::npos);
    EXPECT_LT(console_state().line_counter, kDisplayStopped);
  }
}

TEST_F(DisplayFilesTest, ADisplayAbandonedByCtrlKEndsWithTheCounterBackAtOne) {
  std::string file;
  for (int i = 0; i < 30; ++i) file += "L" + std::to_string(i) + "\r\n";
  serial.on_send = [](platform::FakeBiosSerial& line, std::string_view bytes) {
    if (bytes == "L3") {
      line::cancel_output();
      line.on_send = nullptr;
    }
  };
  const std::string out = show(file);
  // The ^K line interrupts the line end of L3; the line that was to follow is not shown.
  EXPECT_EQ(out, "L0\r\nL1\r\nL2\r\nL3^K\r\n\r\n\r\n");
  EXPECT_EQ(console_state().line_counter, 1);
}

TEST_F(DisplayFilesTest, TheBufferFollowsTheLargestBlock) {
  memory.set_budget(3);
  EXPECT_EQ(show("Hello\r\n"), "Can't allocate DISPLAY_FILE buffer!\r\n");
  EXPECT_EQ(files.open_handles(), 0);
  // A 25-byte buffer still shows the whole file.
  memory.set_budget(100);
  std::string file;
  for (int i = 0; i < 40; ++i) file += "line " + std::to_string(i) + "\r\n";
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(show(file), expected);
  EXPECT_EQ(memory.last_request(), 32u);  // 25 bytes, in 16-byte paragraphs
  EXPECT_EQ(memory.blocks_held(), 0u);
}

constexpr char kHelp[] =
    "Intro\r\n"
    "~\r\n"
    ":COLOURS\r\n"
    "Colour text\r\n"
    "~\r\n"
    ":KEYS\r\n"
    "Key text\r\n"
    "~~\r\n"
    ":KEYS FKEYS\r\n"
    "F-key text\r\n"
    "~\r\n";

TEST_F(DisplayFilesTest, HelpTopicsAskedFor) {
  files.write_file("PROMORE", kHelp);
  serial.inject("colours\r\r");
  display_help("PROMORE");
  EXPECT_EQ(received(),
            "Intro\r\nTopic: (Enter)=none? colours\r\n"
            "\r\nColour text\r\n[COLOURS] Subtopic: (Enter)=none? \r\n\r\n");
}

TEST_F(DisplayFilesTest, ATopicFromTheCommandBufferAndItsSubtopic) {
  files.write_file("PROMORE", kHelp);
  console_state().command_buffer = "KEYS";
  // At the pause of "~~" Enter; the top again; no topic.
  serial.inject("\r\r");
  display_help("PROMORE");
  const std::string out = received();
  EXPECT_EQ(out.find("Intro\r\nTopic"), out.find("Intro"));
  EXPECT_EQ(out.substr(0, 12), "\r\nKey text\r\n");
  EXPECT_NE(out.find("Press (Enter) to continue:"), std::string::npos);
  EXPECT_EQ(out.find("Colour"), std::string::npos);
}

TEST_F(DisplayFilesTest, AHelpFileWithoutTheTopicSaysSoAndShowsItselfFromTheTop) {
  files.write_file("PROMORE", kHelp);
  console_state().command_buffer = "ZEBRA";
  serial.inject("\r");
  display_help("PROMORE");
  EXPECT_EQ(received(),
            "Sorry, help topic not available.\r\nIntro\r\nTopic: (Enter)=none? \r\n\r\n");
}

TEST_F(DisplayFilesTest, HelpFileSwitchInAnOrdinaryFile) {
  EXPECT_EQ(show("Top @USER@\r\n$HELPFILE$\r\n:X\r\nshown @USER@\r\n"),
            "Top JOHN DOE\r\n\r\n\r\nshown JOHN DOE\r\n");
}

TEST_F(DisplayFilesTest, AHelpFileEndsWhenTheCallerIsGoneEvenWithoutLineEnds) {
  files.write_file("PROMORE", "~");
  idle.on_wait = [this](int) { serial.drop_carrier(); };
  display_help("PROMORE");
  EXPECT_TRUE(board::session().logoff_pending);
  EXPECT_EQ(count(received(), "Topic:"), 1);
}

TEST_F(DisplayFilesTest, LogoffAndResultModes) {
  EXPECT_EQ(show(";note\r\n@USER@;x\r\n", 2), " note\r\nJOHN DOE;x\r\n");
  EXPECT_EQ(show("Sent C:/PCB/FILES/X.ZIP and D:\\UP\\Y.ARC ok\r\n", 5),
            "Sent X.ZIP and Y.ARC ok \r\n");
  EXPECT_EQ(show("a  b\r\n", 5), "a  b \r\n");
}

// The fixtures are real screens: CP437, CR LF, dense @X codes.
std::string fixture(const char* name) {
  std::ifstream in(std::string(PORCHLIGHT_SOURCE_TREE "/tests/fixtures/real/") + name,
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The screen as a caller without graphics sees it: codes gone, CR LF line ends, nothing
// after the end mark.
std::string without_codes(const std::string& file) {
  std::string out;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (c == '\x1a') break;
    if (c == '@' && i + 3 < file.size() && file[i + 1] == 'X') {
      i += 3;
    } else if (c == '\n') {
      out += "\r\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

// Colour sequences taken out.
std::string visible(const std::string& sent) {
  std::string out;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == '\x1b') {
      while (i < sent.size() && sent[i] != 'm') ++i;
    } else {
      out += sent[i];
    }
  }
  return out;
}

TEST_F(DisplayFilesTest, RealScreens) {
  for (const char* name : {"bs-alove.pcb", "Members01.pcb"}) {
    SCOPED_TRACE(name);
    const std::string file = fixture(name);
    ASSERT_GT(file.size(), 7000u);
    board::session().graphics_on = false;
    const std::string plain = show(file);
    EXPECT_EQ(plain, without_codes(file));

    // With graphics the codes become sequences, which makes some lines longer than 250: a
    // code across such a cut stays as text.
    board::session().graphics_on = true;
    const std::string coloured = show(file);
    EXPECT_GT(count(coloured, "\x1b["), 500);
    const std::string seen = visible(coloured);
    std::string cut_codes_removed;
    int cut_codes = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i] == '@' && i + 3 < seen.size() && (seen[i + 1] == 'X' || seen[i + 1] == 'x')) {
        i += 3;
        ++cut_codes;
      } else {
        cut_codes_removed += seen[i];
      }
    }
    EXPECT_EQ(cut_codes_removed, plain);
    EXPECT_LT(cut_codes, 10);
  }
  // bs-alove.pcb ends with the end mark and a SAUCE record: the mark ends the display.
  EXPECT_EQ(show(fixture("bs-alove.pcb")).find('\x1a'), std::string::npos);
}

}  // namespace
}  // namespace console
