// The built door on real lines: a pseudo-terminal, a socketpair, a TCP connection with a
// scripted telnet client and pipes, through the BIOS back-end (standard input and output)
// and the direct back-end (the port PORCHLIGHT_COM1 names).  The caller gets exactly the
// door's bytes on every one, the same as the door has always sent (recorded sessions in
// tests/fixtures/line); a caller's Ctrl-K ends a long display at once; a hang-up at each
// prompt writes the same caller-log lines; bad lines and bad input end in their specified
// result, never a spin.
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "door_run.h"
#include "line_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::Backend;
using e2e::LineKind;
using e2e::LineOptions;
using e2e::LineRun;
using e2e::Step;

const std::string kOffers = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfd\x18\xff\xfd\x1f";
const std::string kVote = "V\r1\rYNY\rYGood egg\rQ\rY";

// A byte string written with its NULs and 255s as it stands.
template <std::size_t N>
std::string B(const char (&s)[N]) {
  return std::string(s, N - 1);
}

using e2e::ballot;

// What the caller got, up to the minutes of the credits, with the minutes left that the more
// prompt and the status show blanked out (they depend on the clock: a call may cross into the
// next minute).
std::string until_minutes(const std::string& out) {
  const std::string cut = out.substr(0, out.find("Minutes Used"));
  return std::regex_replace(cut, std::regex("[0-9,]+( left\\)| min left\\])"), "#$1");
}

class LineE2eTest : public e2e::BoardTest {
 protected:
  // A board whose configuration's first line asks for the direct driver when `direct`.
  // The screens are one line each, and one holds a 255 (telnet must double it).
  void board(bool direct, const fs::path& where = {}) {
    const fs::path d = where.empty() ? dir_ : where;
    make_board({"--graphics=N", "--connect=38400", direct ? "--driver=I" : "--driver=B"}, d);
    for (const char* screen : {"PORCHLT", "STATSHDR", "NEWUSER", "DONATE", "NEWNAY", "NEWHOPE",
                               "NEWYAE", "NEWWAIT", "NEWOFF"})
      e2e::write_file(d / (std::string(screen) + ".M"), "[" + std::string(screen) + "]\r\n");
    e2e::write_file(d / "NEWSCAN.M", "[NEW\xffSCAN]\r\n");
  }
  LineRun call(LineOptions o, const fs::path& where = {}) {
    return e2e::run_on_line(where.empty() ? dir_ : where, door_, {"PORCHLT.CNF", "."}, o);
  }
  static bool direct(Backend b) { return b != Backend::kBios; }
  std::string caller_log(const fs::path& d) const {
    return fs::exists(d / "CALLER") ? e2e::read_file(d / "CALLER") : "";
  }
};

struct LineCase {
  LineKind kind;
  Backend backend;
};
std::string label(const LineCase& c) {
  return std::string(e2e::line_name(c.kind)) + "/" + e2e::backend_name(c.backend);
}

const LineCase kEveryLine[] = {
    {LineKind::kPipe, Backend::kBios},       {LineKind::kPty, Backend::kBios},
    {LineKind::kPty, Backend::kDirectPath},  {LineKind::kPty, Backend::kDirectFd},
    {LineKind::kSocketPair, Backend::kBios}, {LineKind::kSocketPair, Backend::kDirectFd},
    {LineKind::kTcp, Backend::kBios},        {LineKind::kTcp, Backend::kDirectFd},
};

// The opening screen of the recorded sessions: 300 lines (several KB more than the door
// gathers for one write, with lines that end exactly there), frame characters that UTF-8
// sends as three bytes, colour codes and a 255.
std::string long_screen() {
  std::string s;
  for (int i = 0; i < 300; ++i) {
    s += "\xb3 Line " + std::to_string(i) + " of the bulletin @X1Ecolour@X07 " +
         std::string(static_cast<std::size_t>(i % 53), '=') + " \xc4\xc4\xd9";
    if (i == 150) s += " [\xff]";
    s += "\r\n";
  }
  return s;
}

// A whole voting session on every line and back-end, after a long opening screen shown
// non-stop, in CP437 and in UTF-8: the caller gets the bytes the door has always sent
// (recorded from it on a pipe; on TCP after the telnet offers, with 255 doubled), and the
// same ballot and comment are written.
TEST_F(LineE2eTest, TheSameSessionOnEveryLine) {
  const fs::path root = dir_;
  for (const char* charset : {"cp437", "utf8"}) {
    const std::string golden =
        until_minutes(e2e::read_file(fs::path(PORCHLIGHT_SOURCE_TREE) / "tests" / "fixtures" /
                                     "line" / (std::string("session-") + charset + ".bin")));
    ASSERT_FALSE(golden.empty());
    for (const LineCase& c : kEveryLine) {
      SCOPED_TRACE(label(c) + " " + charset);
      const fs::path d = root / (std::string(e2e::line_name(c.kind)) +
                                 e2e::backend_name(c.backend) + "-" + charset);
      fs::create_directory(d);
      board(direct(c.backend), d);
      e2e::write_file(d / "PORCHLT.M", long_screen());
      LineOptions o;
      o.kind = c.kind;
      o.backend = c.backend;
      o.input = "NS\r" + kVote;
      o.env = {{"PORCHLIGHT_CHARSET", charset}};
      const LineRun r = call(o, d);
      EXPECT_FALSE(r.timed_out) << r.out;
      EXPECT_EQ(r.exit_code, 0) << r.out;
      EXPECT_EQ(e2e::read_file(d / "WALTEMER.DAT"), ballot("MARY JENKINS", 1));
      EXPECT_EQ(e2e::read_file(d / "WALTEMER.CMT"), "Good egg\r\n");
      std::string got = r.out;
      if (c.kind == LineKind::kTcp) {
        ASSERT_EQ(got.substr(0, kOffers.size()), kOffers) << "the offers come first";
        got = got.substr(kOffers.size());
        if (std::string(charset) == "cp437") {
          EXPECT_NE(got.find("[NEW\xff\xffSCAN]"), std::string::npos) << "255 doubled";
        }
        std::string undoubled;
        for (std::size_t i = 0; i < got.size(); ++i) {
          undoubled.push_back(got[i]);
          if (got[i] == '\xff') ++i;
        }
        got = undoubled;
      }
      got = until_minutes(got);
      EXPECT_EQ(got.size(), golden.size());
      EXPECT_TRUE(got == golden)
          << "the caller gets the door's bytes and nothing else; first "
             "difference at "
          << std::mismatch(got.begin(), got.end(), golden.begin(), golden.end()).first -
                 got.begin();
    }
  }
  dir_ = root;
}

// A caller's Ctrl-K ends a long display at once on a pseudo-terminal: what the door had
// handed the terminal, and the caller's side had not received yet, is dropped with the
// rings, so at most 4 KB more of the display arrive before the ^K line.  The caller reads
// 64 KB of it, then stops reading until the terminal is full, and types Ctrl-K.
TEST_F(LineE2eTest, CtrlKEndsALongDisplayOnAPseudoTerminal) {
  board(true);
  std::string body;
  while (body.size() < 1024 * 1024)
    body += "The quick brown fox jumps over the lazy dog, line after line. 0123456789\r\n";
  e2e::write_file(dir_ / "PORCHLT.M", body);
  LineOptions o;
  o.kind = LineKind::kPty;
  o.backend = Backend::kDirectPath;
  o.steps = {{"(NS)non-stop? ", "NS\r"}};
  o.stop_reading_after = 64 * 1024;
  o.keys_when_full = "\x0b";
  o.steps_after_full = {{"]: ", "Q\rY"}};
  o.timeout_s = 60;
  LineRun r = call(o);
  ASSERT_GT(r.typed_when_full, 0u) << r.out.size();
  EXPECT_TRUE(r.output_dropped) << "the terminal's queue was dropped";
  const std::size_t cut = r.out.find("^K", r.typed_when_full);
  ASSERT_NE(cut, std::string::npos) << "the display was abandoned";
  EXPECT_LE(cut - r.typed_when_full, 4096u) << "bytes of the display after the Ctrl-K";
  EXPECT_LT(r.out.size(), body.size() / 2) << "the rest of the display never came";
  // The door goes on at the menu as after any abandoned display.
  EXPECT_NE(r.out.find("]: ", cut), std::string::npos);
  EXPECT_EQ(r.exit_code, 0);
}

// On a pseudo-terminal the first bytes the caller receives are the door's first screen, not
// a paint of the sysop's blank screen.
TEST_F(LineE2eTest, OnAPseudoTerminalTheFirstBytesAreTheDoorsFirstScreen) {
  for (Backend b : {Backend::kBios, Backend::kDirectPath}) {
    SCOPED_TRACE(e2e::backend_name(b));
    board(direct(b));
    LineOptions o;
    o.kind = LineKind::kPty;
    o.backend = b;
    o.steps = {{"]: ", "Q\rY"}};
    const LineRun r = call(o);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The same call on a pipe, where the door has never painted anything.
    LineOptions pipe = o;
    pipe.kind = LineKind::kPipe;
    pipe.backend = Backend::kBios;
    board(false);
    const LineRun reference = call(pipe);
    const std::size_t first_prompt = reference.out.find("]: ");
    ASSERT_NE(first_prompt, std::string::npos);
    EXPECT_EQ(r.out.substr(0, first_prompt), reference.out.substr(0, first_prompt));
    EXPECT_EQ(r.out.find("\x1b[?25"), std::string::npos) << "nothing of the sysop's screen";
  }
}

// A scripted telnet client: it answers the offers, tells its terminal type and window size
// (split across writes), sends Enter as CR NUL and a 255 as IAC IAC; none of it reaches a
// prompt or the screen.
TEST_F(LineE2eTest, ATelnetClientGetsCleanScreensAndSingleEcho) {
  const fs::path root = dir_;
  for (Backend b : {Backend::kBios, Backend::kDirectFd}) {
    SCOPED_TRACE(e2e::backend_name(b));
    dir_ = root / e2e::backend_name(b);
    fs::create_directory(dir_);
    board(direct(b));
    LineOptions o;
    o.kind = LineKind::kTcp;
    o.backend = b;
    const std::string answers = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfb\x18\xff\xfb\x1f";
    o.steps = {{kOffers, answers + B("\xff\xfa\x18\x00"
                                     "AN")},
               {"]: ", B("SI\xff\xf0\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0V\r\0")},
               {"=> ", B("1\r\0")},
               {"Emerson? ", "Y"},
               {"Info? ", "N"},
               {"Vote? ", "Y"},
               {"continue: ", B("\r\0")},
               {"on the User? ", "Y"},
               {"max. ", B("Go\xff\xff"
                           "od\r\0")},
               {"]: ", B("Q\r\0Y")}};
    const LineRun r = call(o);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(e2e::read_file(dir_ / "WALTEMER.DAT"), ballot("MARY JENKINS", 1));
    // IAC IAC is one 255.  The BIOS back-end passes it on, and the key filter drops it; on the
    // direct back-end a 255 received while a key is awaited is the hold character, and the
    // key after it only releases the hold.
    EXPECT_EQ(e2e::read_file(dir_ / "WALTEMER.CMT"), direct(b) ? "God\r\n" : "Good\r\n");
    // The door asked for the terminal type once; nothing else of telnet was sent back.
    EXPECT_EQ(e2e::count(r.out, "\xff\xfa\x18\x01\xff\xf0"), 1);
    EXPECT_EQ(r.out.find("\xff\xfc"), std::string::npos) << "no WONT: every offer was taken";
    EXPECT_EQ(r.out.find("ANSI"), std::string::npos) << "the terminal type is not echoed";
    // The request for the terminal type may come after the prompt; beside it, the prompt
    // shows the command once and nothing else.
    std::string shown = r.out.substr(kOffers.size());
    const std::string request = "\xff\xfa\x18\x01\xff\xf0";
    shown.erase(shown.find(request), request.size());
    EXPECT_EQ(e2e::count(shown, "]: V\r\n"), 1) << "the command echoed once, nothing before it";
    EXPECT_EQ(e2e::count(shown, "\xff"), 2) << "only the doubled 255 of the first screen";
  }
  dir_ = root;
}

// The terminal type a telnet client reports picks the character set before the first screen:
// an xterm gets the CP437 255 (a no-break space) in UTF-8.
TEST_F(LineE2eTest, ATelnetTerminalTypeChoosesTheCharacterSetOfTheFirstScreen) {
  board(false);
  LineOptions o;
  o.kind = LineKind::kTcp;
  o.backend = Backend::kBios;
  o.steps = {{kOffers, B("\xff\xfb\x18\xff\xfa\x18\x00xterm-256color\xff\xf0")},
             {"]: ", B("Q\r\0Y")}};
  const LineRun r = call(o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("[NEW\xc2\xa0SCAN]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[NEW\xff\xffSCAN]"), std::string::npos);
}

// A raw TCP line passes every byte: telnet off.
TEST_F(LineE2eTest, TelnetOffPassesEveryByte) {
  board(true);
  LineOptions o;
  o.kind = LineKind::kTcp;
  o.backend = Backend::kDirectFd;
  o.env = {{"PORCHLIGHT_TELNET", "off"}};
  o.input = kVote;
  const LineRun r = call(o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("[NEW\xffSCAN]"), std::string::npos) << "a 255 sent as it is";
  EXPECT_EQ(r.out.find("\xff\xfb"), std::string::npos) << "no offers";
  // And on a socketpair it can be forced on.
  board(false);
  o.kind = LineKind::kSocketPair;
  o.backend = Backend::kBios;
  o.env = {{"PORCHLIGHT_TELNET", "on"}};
  const LineRun t = call(o);
  EXPECT_EQ(t.out.substr(0, kOffers.size()), kOffers);
}

// A hang-up at each prompt on each kind of line: the call ends at once with the same
// caller-log lines, and nothing half-typed is stored.
TEST_F(LineE2eTest, HangUpAtEachPromptOnEachLine) {
  struct Prompt {
    const char* name;
    std::vector<Step> steps;
    bool ballot;          // WALTEMER.DAT is written
    const char* comment;  // WALTEMER.CMT afterwards, "-" for none
  };
  const std::vector<Prompt> prompts = {
      {"menu", {{"]: ", "", true}}, false, "-"},
      {"vote-on-whom", {{"]: ", "V\r"}, {"=> ", "", true}}, false, "-"},
      {"your-vote", {{"]: ", "V\r1\rYN"}, {"Vote? ", "", true}}, false, "-"},
      {"the-comment",
       {{"]: ", "V\r1\rYNY\rY"}, {"max. ", "Nice gu"}, {"Nice gu", "", true}},
       true,
       ""},
  };
  const LineCase lines[] = {
      {LineKind::kPipe, Backend::kBios},      {LineKind::kPty, Backend::kBios},
      {LineKind::kPty, Backend::kDirectPath}, {LineKind::kSocketPair, Backend::kDirectFd},
      {LineKind::kTcp, Backend::kBios},       {LineKind::kTcp, Backend::kDirectFd}};
  struct Run {
    std::string name;
    fs::path dir;
    const Prompt* prompt;
    LineRun result;
  };
  std::vector<Run> runs;
  const fs::path root = dir_;
  for (const LineCase& c : lines) {
    for (const Prompt& p : prompts) {
      Run run;
      run.name = label(c) + " at " + p.name;
      run.dir = root /
                (std::string(e2e::line_name(c.kind)) + e2e::backend_name(c.backend) + "-" + p.name);
      run.prompt = &p;
      fs::create_directory(run.dir);
      board(direct(c.backend), run.dir);
      runs.push_back(run);
    }
  }
  std::vector<std::thread> calls;
  std::size_t i = 0;
  for (const LineCase& c : lines) {
    for (std::size_t k = 0; k < prompts.size(); ++k, ++i) {
      calls.emplace_back([&, c, i] {
        LineOptions o;
        o.kind = c.kind;
        o.backend = c.backend;
        o.steps = runs[i].prompt->steps;
        o.timeout_s = 60;  // a safety net only: the calls share a loaded machine
        runs[i].result = call(o, runs[i].dir);
      });
    }
  }
  for (std::thread& t : calls) t.join();
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    EXPECT_FALSE(run.result.timed_out) << run.result.out;
    EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
    EXPECT_GE(run.result.exit_after_hangup, 0.0) << "the hang-up happened";
    const std::string callers = caller_log(run.dir);
    EXPECT_NE(callers.find("Carrier Lost"), std::string::npos) << callers;
    EXPECT_NE(callers.find(" MARY JENKINS Off Abnormally"), std::string::npos) << callers;
    EXPECT_EQ(fs::exists(run.dir / "WALTEMER.DAT"), run.prompt->ballot);
    const fs::path cmt = run.dir / "WALTEMER.CMT";
    EXPECT_EQ(fs::exists(cmt) ? e2e::read_file(cmt) : "-", run.prompt->comment)
        << "a half-typed comment is not kept";
  }
  dir_ = root;
}

// Bad input, then the caller goes: a line closed mid-IAC or mid-subnegotiation, a
// subnegotiation that never ends, 64 KB pasted at once, a flood of XOFF.  Each call ends
// like any hang-up.
TEST_F(LineE2eTest, BadInputThenAHangUp) {
  const struct {
    const char* name;
    LineKind kind;
    std::string bytes;
  } cases[] = {
      {"mid-iac", LineKind::kTcp, "\xff"},
      {"mid-subnegotiation", LineKind::kTcp,
       std::string("\xff\xfa\x18\x00"
                   "AN",
                   6)},
      {"endless-subnegotiation", LineKind::kTcp, "\xff\xfa\x18" + std::string(70000, 'Q')},
      {"paste-64k", LineKind::kPty, std::string(65536, 'x')},
      {"xoff-flood", LineKind::kSocketPair, std::string(20000, '\x13')},
  };
  for (const auto& c : cases) {
    for (Backend b : {Backend::kBios, Backend::kDirectFd}) {
      SCOPED_TRACE(std::string(c.name) + " " + e2e::backend_name(b));
      board(direct(b));
      fs::remove(dir_ / "CALLER");
      LineOptions o;
      o.kind = c.kind;
      o.backend = b;
      o.steps = {{"]: ", c.bytes}, {"", "", true}};
      const LineRun r = call(o);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_NE(caller_log(dir_).find("Off Abnormally"), std::string::npos);
    }
  }
}

// A port that is not usable runs the call as if the caller were at the console, and the
// caller log says which port and why.  The console's input (here /dev/null) has ended, so
// nobody can answer and the call ends.
TEST_F(LineE2eTest, APortThatIsNotUsableIsNamedInTheCallerLog) {
  e2e::write_file(dir_ / "not-a-line", "");
  const struct {
    std::string setting;
    std::string logged;
  } cases[] = {
      {"fd:9", "No usable port: fd:9 is not an open descriptor"},
      {"not-a-line", "No usable port: not-a-line is not a terminal or socket"},
      {"/nonexistent/ttyS9", "No usable port: /nonexistent/ttyS9 (No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    board(true);
    fs::remove(dir_ / "CALLER");
    LineOptions o;
    o.kind = LineKind::kSocketPair;
    o.backend = Backend::kDirectFd;
    o.env = {{"PORCHLIGHT_COM1", c.setting}};
    o.timeout_s = 30;
    const LineRun r = call(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(caller_log(dir_).find(c.logged), std::string::npos) << caller_log(dir_);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.received, 0u) << "nothing reaches the caller's line";
  }
}

}  // namespace
