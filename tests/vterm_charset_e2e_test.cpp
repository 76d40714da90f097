// A remote caller's screens on real terminals: the same session run once in the CP437
// profile, shown on a CP437 ANSI-BBS terminal, and once in the UTF-8 profile, shown on
// libvterm's UTF-8 screen, must show the same cells (characters and colours) just before
// every clear: the roster table, the statistics, the colour chart, the confirmation boxes.
// In the UTF-8 profile every clear homes the cursor, and UTF-8 typed by the caller is stored
// as CP437.
#include <string>
#include <vector>

#include "door_run.h"
#include "vterm_screen.h"

namespace {

namespace fs = std::filesystem;
using e2e::DoorRun;
using e2e::RunOptions;
using e2e::VtermScreen;

constexpr char kClear[] = "\x1b[2J";
constexpr char kPrompt[] = "?/help";  // in the menu prompt

class CharsetE2eTest : public e2e::BoardTest {
 protected:
  // A call on a board of its own in dir_/name; keys typed at once, line left open.
  DoorRun call(const std::string& name, const std::string& keys,
               const std::vector<std::string>& extra_args,
               const std::map<std::string, std::string>& env = {},
               const std::string& board_option = "--stats=2/1") {
    const fs::path where = dir_ / name;
    fs::create_directories(where);
    make_board({"--connect=38400", board_option}, where);
    RunOptions o;
    o.input = keys;
    o.env = env;
    o.timeout_s = 20;
    std::vector<std::string> args = {"PORCHLT.CNF", "."};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    DoorRun r = e2e::run_in(where, door_, args, o);
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r;
  }
  std::string file_of(const std::string& name, const std::string& file) const {
    return e2e::read_file(dir_ / name / file);
  }

  // The screens just before each clear, at each menu prompt, and at the end.
  static std::vector<std::string> screens(const std::string& out, VtermScreen::Kind kind,
                                          std::vector<std::vector<VtermScreen::Cell>>& cells) {
    std::vector<std::string> texts;
    VtermScreen term(25, 80, kind);
    EXPECT_TRUE(term.ready()) << "no CP437 converter in the C library";
    std::size_t from = 0;
    for (;;) {
      std::size_t clear = out.find(kClear, from);
      const std::size_t prompt = out.find(kPrompt, from);
      std::size_t upto = clear == std::string::npos ? out.size() : clear;
      if (prompt != std::string::npos && prompt + sizeof kPrompt - 1 < upto) {
        upto = prompt + sizeof kPrompt - 1;  // a prompt before the next clear
        clear = std::string::npos - 1;
      }
      term.feed(std::string_view(out).substr(from, upto - from));
      std::vector<VtermScreen::Cell> snapshot;
      for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) snapshot.push_back(term.cell(r, c));
      cells.push_back(snapshot);
      texts.push_back(term.text());
      if (clear == std::string::npos) break;
      from = upto;
      if (clear == upto) {
        // The clear itself goes with the next screen.
        term.feed(kClear);
        from += sizeof kClear - 1;
      }
    }
    return texts;
  }
};

TEST_F(CharsetE2eTest, BothProfilesShowTheSameScreens) {
  // The roster table, the statistics, a vote with a comment (the colour chart), the
  // goodbye box answered No, the quit box answered Yes.  The comment's "½" is typed in each
  // terminal's own character set.
  const std::string keys_a = "L\rS\rV\r1\rYNY\rY1";
  const std::string keys_b = " cup\rG\rNQ\rY";
  const DoorRun cp437 = call("cp437", keys_a + "\xAB" + keys_b, {});
  const DoorRun utf8 = call("utf8", keys_a + "\xC2\xBD" + keys_b, {"CHARSET=utf8"});

  // Only the caller's bytes change: the CP437 profile sends the box characters as they are,
  // the UTF-8 profile as UTF-8, and every clear there is followed by a home.
  EXPECT_NE(cp437.out.find("\xC9\xCD\xCD"), std::string::npos);
  EXPECT_NE(utf8.out.find("\u2554\u2550\u2550"), std::string::npos);
  EXPECT_EQ(e2e::count(utf8.out, kClear), e2e::count(utf8.out, std::string(kClear) + "\x1b[H"));
  EXPECT_EQ(e2e::count(cp437.out, std::string(kClear) + "\x1b[H"), 0);

  std::vector<std::vector<VtermScreen::Cell>> cp437_cells, utf8_cells;
  const auto cp437_texts = screens(cp437.out, VtermScreen::Kind::kCp437, cp437_cells);
  const auto utf8_texts = screens(utf8.out, VtermScreen::Kind::kUtf8, utf8_cells);
  ASSERT_EQ(cp437_texts.size(), utf8_texts.size());
  ASSERT_GE(cp437_texts.size(), 5u);
  for (std::size_t i = 0; i < cp437_texts.size(); ++i) {
    SCOPED_TRACE("screen " + std::to_string(i) + ":\n" + utf8_texts[i]);
    EXPECT_EQ(utf8_texts[i], cp437_texts[i]);
    EXPECT_TRUE(utf8_cells[i] == cp437_cells[i]) << "colours differ";
  }
  // What the screens hold, as a UTF-8 terminal shows it.
  std::string all;
  for (const std::string& t : utf8_texts) all += t;
  for (const char* seen : {"\u2554\u2550", "Terminate Session [Y/N]?", "Global Statistics",
                           "@X0B - Bright Cyan", "\u2502", "1\u00BD cup"})
    EXPECT_NE(all.find(seen), std::string::npos) << seen;
  EXPECT_EQ(all.find("\uFFFD"), std::string::npos);

  // The comment is stored in CP437 whichever terminal typed it.
  EXPECT_EQ(file_of("utf8", "WALTEMER.CMT"), "1\xAB cup\r\n");
  EXPECT_EQ(file_of("cp437", "WALTEMER.CMT"), "1\xAB cup\r\n");
}

TEST_F(CharsetE2eTest, AfterAClearTheNextTextStartsOnTheFirstRow) {
  const DoorRun r = call("utf8", "G\rNQ\rY", {}, {{"PORCHLIGHT_CHARSET", "utf8"}});
  // The goodbye box answered No: the screen is cleared and the menu shown again.
  const std::size_t box = r.out.find("Terminate Session");
  ASSERT_NE(box, std::string::npos) << r.out;
  const std::size_t clear = r.out.find(kClear, box);
  ASSERT_NE(clear, std::string::npos);
  VtermScreen term(25, 80);  // an xterm-like terminal: its clear does not move the cursor
  term.feed(std::string_view(r.out).substr(0, clear + 7));
  EXPECT_EQ(term.cursor_row(), 0);
  EXPECT_EQ(term.cursor_column(), 0);
  const std::size_t next_clear = r.out.find(kClear, clear + 1);
  const std::string after = r.out.substr(clear + 7, next_clear - clear - 7);
  term.feed(after);
  // The menu's prompt comes after its line ends, counted from the top row.
  const int line_ends = e2e::count(after.substr(0, after.find(kPrompt)), "\n");
  EXPECT_NE(term.row_text(line_ends).find("Porchlight"), std::string::npos) << term.text();
}

// Without graphics a caller gets no colours, but his terminal's character set all the same.
TEST_F(CharsetE2eTest, GraphicsOffKeepsEachProfilesCharacters) {
  const DoorRun utf8 =
      call("utf8", "L\rQ\rY", {}, {{"PORCHLIGHT_CHARSET", "utf8"}}, "--graphics=N");
  const DoorRun cp437 = call("cp437", "L\rQ\rY", {}, {}, "--graphics=N");
  EXPECT_EQ(e2e::count(utf8.out, "\x1b[0;1;30m"), 0) << "no colours";
  EXPECT_NE(utf8.out.find("\u2502 WALT EMERSON"), std::string::npos) << utf8.out;
  EXPECT_NE(cp437.out.find("\xB3 WALT EMERSON"), std::string::npos) << cp437.out;
  EXPECT_EQ(cp437.out.find("\u2502"), std::string::npos);
}

}  // namespace
