// Macro expansion: values, number formats, search order, restarts and replacement limits,
// colour codes, the conference test and texts built to break the expander.
#include "console/macros.h"

#include <cstring>
#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/session.h"
#include "board/user_record.h"
#include "console/caller_line_fixture.h"  // brings in GoogleTest
#include "console/console_state.h"
#include "platform/fake/fake_clock.h"

namespace console {
namespace {

namespace co = board::caller_offset;
namespace uo = board::user_offset;

// An MBF double holding a whole number of bytes, as PCBoard stores byte counts.
void put_mbf_double(std::uint8_t* out, std::uint32_t v) {
  // MBF marks zero by a zero exponent byte, so eight zero bytes are the whole value and the
  // normalising below is skipped, which needs at least one set bit.
  std::memset(out, 0, 8);
  if (v == 0) return;
  // Ends as the bit length of v: 10240 is 0x2800, whose highest set bit is bit 13, so bits becomes
  // 14.
  int bits = 0;
  while ((v >> bits) != 0) ++bits;
  // Moves the leading 1 to bit 55, the top bit of the seven mantissa bytes. For 10240 the shift is
  // 42 and the top byte becomes 0xA0. The loop then stores the bytes lowest first.
  std::uint64_t mantissa = static_cast<std::uint64_t>(v) << (56 - bits);
  for (int i = 0; i < 7; ++i) out[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  // The top mantissa bit is implied in MBF and its place holds the sign, so clearing it loses
  // nothing: 0xA0 is stored as 0x20.
  out[6] &= 0x7F;  // sign bit: positive
  // The exponent is biased by 128 for a mantissa read as a fraction from 0.5 up to 1. With 10240
  // the byte is 142, and 0.625 times 2 to the 14th gives 10240 back.
  out[7] = static_cast<std::uint8_t>(128 + bits);
}

// Each test sets the global board and console state that the macros read, expands a text and
// compares the whole result. Tests of action macros look at the console state afterwards as well.
class MacroTest : public ::testing::Test {
 protected:
  // The values live in globals that outlast a test, so without this reset a name or parameter set
  // by one test would show up in the next.
  void SetUp() override { reset_caller_state(); }

  // expand_macros works in place on a Text, which holds at most 255 characters, so a longer input
  // is already cut before expansion starts.
  static std::string expand(std::string_view in) {
    Text t(in);
    expand_macros(t);
    return t.str();
  }
};

std::string esc(std::string_view rest) { return "\x1b" + std::string(rest); }

// Minutes left is stored as a 16-bit number and gains its comma only when the text is expanded.
TEST_F(MacroTest, CallerValuesWithThousandsSeparators) {
  board::session().caller_name = "JOHN SMITH";
  board::caller_info().put_i16(co::kMinutesLeft, 1234);
  EXPECT_EQ(expand("Hello @USER@, you have @TIMELEFT@ minutes"),
            "Hello JOHN SMITH, you have 1,234 minutes");
}

// A name must match completely, closing sign included: lower case does not match, and @USER
// without its last @ stays as typed.
TEST_F(MacroTest, NamesAreCaseSensitiveAndOtherTextIsLeftAlone) {
  board::session().caller_name = "JOHN SMITH";
  EXPECT_EQ(expand("@user@ $first$ @USER"), "@user@ $first$ @USER");
  EXPECT_EQ(expand("no macros here"), "no macros here");
  EXPECT_EQ(expand("$DISP-1$ stays"), "$DISP-1$ stays");
}

// Parameters 5 and 6 are 16-bit numbers and 7 is a 32-bit one, shown with separators; 2, 3 and 4
// are texts inserted unchanged. The rows take the numbers to their limits: 65535 must not turn
// into -1, and a minus sign must not be followed by a comma, as in -123.
TEST_F(MacroTest, MessageParameters) {
  ConsoleState& cs = console_state();
  cs.param2 = "two";
  cs.param3 = "C:\\PCB\\USERS";
  cs.param4 = "four";
  struct Case {
    std::uint16_t p5;
    std::int32_t p7;
    const char* expected;
  } cases[] = {
      {0, 0, "[0] [0] two C:\\PCB\\USERS four"},
      {65535, -123, "[65,535] [-123] two C:\\PCB\\USERS four"},
      {1000, -1234567, "[1,000] [-1,234,567] two C:\\PCB\\USERS four"},
      {999, 2147483647, "[999] [2,147,483,647] two C:\\PCB\\USERS four"},
  };
  for (const Case& c : cases) {
    cs.param5 = c.p5;
    cs.param7 = c.p7;
    EXPECT_EQ(expand("[$5W$] [$7L$] $2$ $3$ $4$"), c.expected);
  }
  // Parameter 5 is not set again, so $5W$ still shows the 999 of the last row.
  cs.param6 = 12345;
  EXPECT_EQ(expand("[$5W$] Can't open: $3$ $6W$"), "[999] Can't open: C:\\PCB\\USERS 12,345");
}

// What these macros give straight after a reset, with nothing set by the test. @INCONF@ is
// replaced by an empty text, which the brackets make visible.
TEST_F(MacroTest, FixedValues) {
  EXPECT_EQ(expand("$8S$ @NUMCALLS@ $LASTMSGNO$ $MSGCOUNT$ $YES$ $NO$ [@INCONF@]"),
            "0 -1 0 0 YES NO []");
}

// A text that was never set is told apart from an empty one: its macro stays in the output by
// name, so the gap can be seen.
TEST_F(MacroTest, StoredTextsNeverSetLeaveTheName) {
  EXPECT_EQ(expand("$SYSOP$ $NODE$ @BOARDNAME@ @EVENT@"), "$SYSOP$ $NODE$ @BOARDNAME@ @EVENT@");
  board::BoardConfig& cfg = board::board_config();
  // The two trailing blanks are dropped on expansion; otherwise the result would have three spaces
  // before the node number.
  cfg.sysop_name = "JANE DOE  ";
  cfg.node_id = "3";
  cfg.board_name = "The Porch";
  cfg.event_time = "04:30";
  EXPECT_EQ(expand("$SYSOP$ $NODE$ @BOARDNAME@ @EVENT@"), "JANE DOE 3 The Porch 04:30");
}

// Once PCBOARD.DAT is read, a blank line is a value: the macro gives "" and not its name.
TEST_F(MacroTest, EmptyStoredTextsReadFromTheBoardAreSetValues) {
  board::board_config().texts_read = true;
  EXPECT_EQ(expand("[$SYSOP$][$NODE$][@BOARDNAME@][@EVENT@]"), "[][][][]");
}

// Three names that share the letters $NO must not be mistaken for one another. $NONSTOP$ leaves no
// text behind, so the x follows directly after the space.
TEST_F(MacroTest, EarlierNamesAreLookedForFirst) {
  board::board_config().node_id = "3";
  EXPECT_EQ(expand("$NODE$ $NO$ $NONSTOP$x"), "3 NO x");
}

// Speeds are texts in the caller file and are copied as they stand, so 19200 gets no comma, while
// the conference number 1234 is formatted as 1,234.
TEST_F(MacroTest, SessionAndCallerFileValues) {
  board::SessionState& ses = board::session();
  ses.caller_first_name = "JOHN";
  ses.caller_name = "JOHN SMITH";
  ses.caller_security = 110;
  ses.current_conference = 1234;
  ses.system_dir = "C:\\PCB";
  ses.home_dir = "C:\\DOORS\\PORCH";
  board::CallerInfo& info = board::caller_info();
  info.put_field(co::kPortSpeed, 5, "19200");
  info.put_field(co::kConnectSpeed, 5, "2400");
  info.put_i16(co::kTimeAllowed, 60);
  info.put_i16(co::kMinutesLeft, -5);
  board::board_config().comm_port = 2;
  board::ControlFileState& files = board::control_files();
  files.result_path = "\\$DOOR.RES";
  files.scratch_name = "7.ZIP";
  files.mail_name = "7.ZIP";
  // A single byte read as unsigned: 200 must not come out as -56. $CONF$ takes this byte, while
  // $CONFNUM$ takes the session's current conference.
  board::caller_record().bytes[uo::kConfShown] = 200;

  // The opening sign belongs to the name, so @FIRST$ matches nothing although $FIRST$ does.
  EXPECT_EQ(expand("$FIRST$/@FIRST$ $NAME$ @SECURITY@ $CONFNUM$ $CONF$"),
            "JOHN/@FIRST$ JOHN SMITH 110 1,234 200");
  EXPECT_EQ(expand("$B$ $C$ @BPS@ $N$ $TIME$ @TIMELIMIT@"), "19200 2400 2400 2 -5 60");
  // Values with a $ of their own, such as $DOOR.RES, pass through without upsetting the macros
  // after them. $@$ builds an @ followed by a path in the system directory, and $PLAY$ gives the
  // home directory.
  EXPECT_EQ(expand("$R$ $SCRATCH$ $MAIL$ $@$ $PLAY$"),
            "\\$DOOR.RES 7.ZIP 7.ZIP @C:\\PCB\\$DOOR.NAM C:\\DOORS\\PORCH");
}

// Dates are stored as year, month, day and shown as month-day-year: 920415 becomes 04-15-92. The
// counters are unsigned, so 65535 downloads show as 65,535.
TEST_F(MacroTest, UserRecordValues) {
  board::UserRecord& rec = board::caller_record();
  rec.put_field(uo::kCity, 24, "SPRINGFIELD, IL");
  rec.put_field(uo::kDataPhone, 13, "555-1212");
  rec.put_field(uo::kHomePhone, 13, "555-3434");
  rec.put_field(uo::kLastDate, 6, "920415");
  rec.put_field(uo::kLastTime, 5, "23:05");
  rec.put_field(uo::kExpireDate, 6, "931231");
  rec.put_u16(uo::kTimesOn, 4321);
  rec.put_u16(uo::kUploads, 12);
  rec.put_u16(uo::kDownloads, 65535);
  put_mbf_double(rec.bytes + uo::kDayBytes, 10240);
  put_mbf_double(rec.bytes + uo::kDlBytes, 5000000);
  put_mbf_double(rec.bytes + uo::kUlBytes, 1023);

  EXPECT_EQ(expand("@CITY@|@DATAPHONE@|@HOMEPHONE@"), "SPRINGFIELD, IL|555-1212|555-3434");
  EXPECT_EQ(expand("@LASTDATEON@ @LASTTIMEON@ @EXPDATE@"), "04-15-92 23:05 12-31-93");
  EXPECT_EQ(expand("@NUMTIMESON@ @UPFILES@ @DLFILES@"), "4,321 12 65,535");
  // Byte counts are divided by 1024 and the fraction is dropped: 5000000 gives 4882.8 and shows as
  // 4,882k, and 1023 shows as 0k.
  EXPECT_EQ(expand("@DAYBYTES@ @DLBYTES@ @UPBYTES@"), "10k 4,882k 0k");
}

TEST_F(MacroTest, DateAndTimeFromTheClock) {
  platform::ScopedFakeClock clock;
  clock.set_date(2005, 3, 9);
  clock.set_time_of_day(0, 10, 59);
  // Logon is minute 1430 and the clock stands at minute 10, so the plain difference is -1420.
  // Adding the 1440 minutes of a day gives the 20 expected below; the 59 seconds do not round it
  // up.
  board::caller_info().put_i16(co::kLogonMinute, 23 * 60 + 50);  // logged on before midnight
  EXPECT_EQ(expand("@SYSDATE@ @SYSTIME@ @TIMEUSED@"), "03-09-05 00:10 20");
}

// What is left is the allowance plus the bonus, less today's bytes in k: 1000 + 24 - 10 = 1,014k.
// The limit itself ignores the bonus, and an allowance of 32767 shows both values as Unlimited.
TEST_F(MacroTest, DownloadAllowance) {
  board::CallerInfo& info = board::caller_info();
  board::UserRecord& rec = board::caller_record();
  struct Case {
    std::int16_t allowance;
    std::uint16_t bonus;
    std::uint32_t today_bytes;
    const char* expected;
  } cases[] = {
      {32767, 0, 0, "Unlimited Unlimited"},
      {1000, 24, 10240, "1,000k 1,014k"},
      {1000, 0, 1024 * 1000 + 1, "1,000k 0k"},  // one byte over: whole division gives 0
      {100, 0, 1024 * 200, "100k 0k"},          // negative becomes 0
      {32000, 40000, 0, "32,000k 65,535k"},     // above 65534 shows 65535
      {0, 65534, 0, "0k 65,534k"},
      {0, 65535, 0, "0k 65,535k"},
  };
  // All three inputs are written again for each row, so no row depends on the one before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    info.put_i16(co::kDownloadLimit, c.allowance);
    rec.put_u16(uo::kExtraDlKb, c.bonus);
    put_mbf_double(rec.bytes + uo::kDayBytes, c.today_bytes);
    EXPECT_EQ(expand("@BYTELIMIT@ @BYTESLEFT@"), c.expected);
  }
}

// Without graphics a well-formed code vanishes. A code needs two hexadecimal digits in upper case,
// so @X1f counts as malformed, as does a code cut short by the end of the text.
TEST_F(MacroTest, ColourCodes) {
  EXPECT_EQ(expand("@X1FHi@X07"), "Hi");
  EXPECT_EQ(expand("@XZZ"), "@xZZ");
  EXPECT_EQ(expand("@X1fHi"), "@x1fHi");
  EXPECT_EQ(expand("end @X"), "end @x");
  EXPECT_EQ(expand("end @X1"), "end @x1");
  EXPECT_EQ(expand("@XZZ @X1F @XQ1 @X07."), "@xZZ  @xQ1 .");

  board::session().graphics_on = true;
  EXPECT_EQ(expand("@X1FHi@X07"), esc("[0;1;44m") + "Hi" + esc("[0m"));
  // The last sequence is remembered in the console state, not just inserted in the text.
  EXPECT_EQ(console_state().current_colour.str(), esc("[0m"));
  // A code takes exactly two digits, so the letter after 0E is text even though A, B and C are
  // hexadecimal digits too. The sequence is sent again even when the colour has not changed.
  EXPECT_EQ(expand("@X0EA@X0EB@X0EC"),
            esc("[0;1;33m") + "A" + esc("[0;1;33m") + "B" + esc("[0;1;33m") + "C");
  EXPECT_EQ(expand("$RED$x$DEFAULT$y$GRAY$"),
            esc("[0;1;31m") + "x" + esc("[0m") + "y" + esc("[0m"));
}

TEST_F(MacroTest, AdjacentCodesWithoutGraphicsAllVanish) {
  // Far more codes than restarts: each pass over @X must consume every well-formed code.
  std::string in;
  // The second digit runs from 1 to F and skips 0, which keeps out @X00, a code that saves the
  // colour instead of setting one. Forty codes and "end" make 163 characters, so nothing is cut.
  for (int i = 0; i < 40; ++i) in += "@X0" + std::string(1, "0123456789ABCDEF"[i % 15 + 1]);
  in += "end";
  EXPECT_EQ(expand(in), "end");
}

// The answer is "NO " with its own trailing blank, hence the two spaces before x. The conference
// number and the closing $ go with the name, whether the digits are absent or too many for an
// integer.
TEST_F(MacroTest, ConferenceTestAnswersNoForEveryConference) {
  EXPECT_EQ(expand("[$IFMEMBER-0$]"), "[NO ]");
  EXPECT_EQ(expand("$IFMEMBER-12$ x $IFMEMBER-3$ y"), "NO  x NO  y");
  EXPECT_EQ(expand("at end $IFMEMBER-"), "at end NO ");
  EXPECT_EQ(expand("$IFMEMBER-99999999999999999999$!"), "NO !");
}

// Besides inserting text these macros change the line counter: @CLS@ takes it from 17 back to 1,
// and $NONSTOP$ sets kNonStop while leaving no text.
TEST_F(MacroTest, ScreenActionsInsertTheirSequences) {
  console_state().line_counter = 17;
  EXPECT_EQ(expand("@CLS@Hello@CLS@"), esc("[2J") + "\x0c\r \rHello");
  EXPECT_EQ(console_state().line_counter, 1);
  EXPECT_EQ(expand("A$CLREOL$B"), "A" + esc("[K") + "B");
  EXPECT_EQ(expand("$NONSTOP$list$NONSTOP$"), "list");
  EXPECT_EQ(console_state().line_counter, kNonStop);
}

// One pass replaces at most ten occurrences of a name. The eleventh $FIRST$ is replaced because a
// restart runs the search again.
TEST_F(MacroTest, ElevenOccurrencesAreAllCaughtByTheRestart) {
  board::session().caller_first_name = "JO";
  std::string in;
  for (int i = 0; i < 11; ++i) in += "$FIRST$ ";
  std::string out;
  for (int i = 0; i < 11; ++i) out += "JO ";
  EXPECT_EQ(expand(in), out);
}

// Here no later pass follows the ten replacements, so the eleventh $2$ stays visible, unlike
// $FIRST$ in the test above.
TEST_F(MacroTest, ParametersTriedLastKeepTheEleventhOccurrence) {
  console_state().param2 = "p";
  std::string in;
  for (int i = 0; i < 11; ++i) in += "$2$";
  EXPECT_EQ(expand(in), "pppppppppp$2$");
}

TEST_F(MacroTest, ValueHoldingItsOwnNameStopsAfterTheRestarts) {
  // Ten replacements per pass, twenty passes (the first and nineteen restarts).
  board::session().caller_first_name = "A$FIRST$";
  // Each replacement adds one A ahead of the name, and 10 times 20 gives 200. With the name left
  // over the text has 207 characters, so it is the replacement limit that ends this and not the
  // 255 limit.
  EXPECT_EQ(expand("$FIRST$"), std::string(200, 'A') + "$FIRST$");
}

// Three values of 128 would make 384 characters, and the end beyond 255 is dropped.
TEST_F(MacroTest, LongValuesAreCutAt128AndTheTextAt255) {
  ConsoleState& cs = console_state();
  cs.param2 = std::string(128, 'x');
  board::session().caller_name = std::string(30, 'N');
  EXPECT_EQ(expand("$2$"), std::string(128, 'x'));
  EXPECT_EQ(expand("$2$$2$$2$"), std::string(255, 'x'));
  // The input is exactly 255 long. Taking out the six characters of @USER@ leaves room for six of
  // the thirty Ns.
  std::string out = expand(std::string(249, '.') + "@USER@");
  EXPECT_EQ(out, std::string(249, '.') + "NNNNNN");
}

// A braced text is left alone when three things hold: capture is on, the caller has a language
// set, and the brace is the very first character. The cases below remove one condition at a time,
// and each time the macro expands.
TEST_F(MacroTest, CaptureOfAnotherLanguageLeavesBracedTextsAlone) {
  board::session().caller_first_name = "JOHN";
  board::CallerInfo& info = board::caller_info();
  info.put_field(co::kLanguage, 4, ".SPA");
  board::control_files().debug_capture = true;
  EXPECT_EQ(expand("{$FIRST$}"), "{$FIRST$}");
  EXPECT_EQ(expand(" {$FIRST$}"), " {JOHN}");
  info.put_field(co::kLanguage, 4, "");
  EXPECT_EQ(expand("{$FIRST$}"), "{JOHN}");
  board::control_files().debug_capture = false;
  info.put_field(co::kLanguage, 4, ".SPA");
  EXPECT_EQ(expand("{$FIRST$}"), "{JOHN}");
}

// Texts made of macro fragments, '$', '@' and values that contain macro names: the expander
// must end, stay within 255 characters and never read outside the text.
TEST_F(MacroTest, HostileTextsNeverBreakTheExpander) {
  board::SessionState& ses = board::session();
  ses.caller_first_name = "$FIRST$@X";
  ses.caller_name = "@USER@$NAME$@USER@";
  ses.graphics_on = true;
  board::board_config().node_id = "$NODE$$NODE$";
  console_state().param2 = "$2$$3$$4$$2$";
  console_state().param3 = std::string(128, '@');
  console_state().param5 = 7;  // "@X" + "$5W$$5W$" makes @X77, a plain colour
  const char* pieces[] = {"$",      "@",      "@X",         "@X1", "@X1F",  "$FIRST$",  "@USER@",
                          "$NAME$", "$NODE$", "$IFMEMBER-", "12",  "@CLS@", "$CLREOL$", "$2$",
                          "$3$",    "$DISP-", "$NONSTOP$",  "x",   "$5W$",  "@XZZ",     "$RED$"};
  // A fixed linear congruential sequence, so every run replays the same texts.
  std::uint32_t seed = 12345;
  // Uses the upper bits of the seed, since the low bits of such a generator repeat after a very
  // short cycle.
  auto pick = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % (sizeof(pieces) / sizeof(pieces[0]));
  };
  for (int round = 0; round < 300; ++round) {
    std::string in;
    while (in.size() < 255) in += pieces[pick()];
    // Gives lengths 1 to 255 and then 1 to 45 again. Cutting at any position also leaves half a
    // macro name at the end of some texts, where a careless search would read on past it.
    in.resize(round % 255 + 1);
    Text t(in);
    expand_macros(t);
    EXPECT_LE(t.size(), 255u);
  }
  // Full-length texts of bare delimiters hold no complete name and must come back unchanged.
  EXPECT_EQ(expand(std::string(255, '$')), std::string(255, '$'));
  EXPECT_EQ(expand(std::string(255, '@')), std::string(255, '@'));
}

}  // namespace
}  // namespace console

namespace console {
namespace {

// Text a caller wrote: the colour codes as expand_macros reads them, and nothing else.
TEST(CallerColourCodes, OnlyTheColourCodesAct) {
  // A plain TEST has no fixture to reset the globals, so this has to come first.
  reset_caller_state();
  board::session().caller_name = "JOHN SMITH";
  auto colours = [](std::string_view in) {
    Text t(in);
    expand_colour_codes(t);
    return t.str();
  };
  EXPECT_EQ(colours("@X1FHi@X07"), "Hi");
  EXPECT_EQ(colours("@XZZ @X1F @XQ1 @X07."), "@xZZ  @xQ1 .");
  EXPECT_EQ(colours("end @X1"), "end @x1");
  // The list mixes values, actions and parameters. The lone @X at its end is a malformed code, so
  // the expected text differs in that last letter alone.
  const std::string inert = "@USER@ $FIRST$ @CLS@ @WAIT@ $NONSTOP$ $@$ $PLAY$ $3$ @X";
  EXPECT_EQ(colours(inert), inert.substr(0, inert.size() - 1) + "x");
  // @CLS@ would have left 1 here and $NONSTOP$ kNonStop, so 0 shows that neither took effect.
  EXPECT_EQ(console_state().line_counter, 0) << "no action ran";
  board::session().graphics_on = true;
  EXPECT_EQ(colours("@X0Cred@X07"), "\x1b[0;1;31mred\x1b[0m");
}

}  // namespace
}  // namespace console
