// Macro substitution: the 71 macro names in their search order, their values from the session,
// the caller file, the caller's USERS record and the board's settings, the action macros and
// the @X colour codes.  Owns the macro table; keeps no state between calls.
#include "console/macros.h"

#include <cstdint>
#include <string_view>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/session.h"
#include "board/time_limits.h"
#include "board/user_record.h"
#include "console/colours.h"
#include "console/console_state.h"
#include "console/output.h"
#include "console/paging.h"
#include "console/strings.h"

namespace console {

namespace {

// The search order is part of the behaviour: an earlier name is looked for first.
constexpr std::string_view kMacroNames[] = {
    "$DISP-",      "$2$",          "$3$",         "$4$",        "$5W$",         "$6W$",
    "$7L$",        "$8S$",         "$C$",         "$B$",        "$N$",          "$R$",
    "$@$",         "$FIRST$",      "$SCRATCH$",   "$MAIL$",     "$SYSOP$",      "$NAME$",
    "$CONF$",      "$TIME$",       "$NODE$",      "$CONFNUM$",  "@BOARDNAME@",  "@BYTELIMIT@",
    "@BYTESLEFT@", "@CITY@",       "@DATAPHONE@", "@DAYBYTES@", "@DLBYTES@",    "@DLFILES@",
    "@EXPDATE@",   "@FIRST@",      "@HOMEPHONE@", "@INCONF@",   "@LASTDATEON@", "@LASTTIMEON@",
    "@NUMCALLS@",  "@NUMTIMESON@", "@SECURITY@",  "@SYSDATE@",  "@SYSTIME@",    "@TIMELEFT@",
    "@TIMELIMIT@", "@TIMEUSED@",   "@UPBYTES@",   "@UPFILES@",  "@USER@",       "$LASTMSGNO$",
    "$MSGCOUNT$",  "$YES$",        "$NO$",        "@EVENT@",    "$RED$",        "$GREEN$",
    "$YELLOW$",    "$BLUE$",       "$MAGENTA$",   "$CYAN$",     "$WHITE$",      "$GRAY$",
    "$DEFAULT$",   "@CLS@",        "$CLREOL$",    "$NONSTOP$",  "@MORE@",       "@WAIT@",
    "$IFMEMBER-",  "$PLAY$",       "@X",          "@BEEP@",     "@BPS@",
};
constexpr int kMacroCount = sizeof(kMacroNames) / sizeof(kMacroNames[0]);
static_assert(kMacroCount == 71, "the macro table has 71 names");

enum MacroIndex {
  kDisp = 0,
  kFirstRestartIndex = 4,  // $5W$: indices 0..3 are tried last, without restarts
  kFirstNamedColour = 52,  // $RED$ .. $DEFAULT$ are 52..60
  kLastNamedColour = 60,
  kCls = 61,
  kClrEol = 62,
  kNonStopMacro = 63,
  kMore = 64,
  kWait = 65,
  kIfMember = 66,
  kColourCode = 68,
  kBeep = 69,
};

// After every macro found the scan starts over at $5W$, at most 19 times per text.
constexpr int kMaxRestarts = 20;
// One value is cut to 128 characters before it is inserted.
constexpr std::size_t kMaxValue = 128;

// The sequence @CLS@ puts in the text: clear, form feed, and a blank on a fresh line for
// terminals that ignore both.
constexpr std::string_view kClsSequence = "\x1b[2J\x0c\r \r";
constexpr std::string_view kClrEolSequence = "\x1b[K";

// $5W$ and the other number macros: decimal text with thousands separators.
PString<128> as_number(std::int32_t v) { return thousands(long_text(v)); }

// A stored field as text: trailing characters at or below blank removed.
Text as_text(std::string_view field) {
  Text t(field);
  trim_right(t);
  return t;
}

// A field YYMMDD shown as MM-DD-YY.
Text as_date(std::string_view yymmdd) {
  Text t;
  if (yymmdd.size() < 6) return t;
  t += yymmdd.substr(2, 2);
  t += '-';
  t += yymmdd.substr(4, 2);
  t += '-';
  t += yymmdd.substr(0, 2);
  return t;
}

// An MBF double byte count shown as whole kilobytes with a trailing k.
PString<128> as_kilobytes(int offset) {
  std::int32_t bytes = mbf_double_value(board::caller_record().bytes + offset);
  PString<8> kb(long_text(bytes / 1024));
  kb += 'k';
  return thousands(kb);
}

// Kilobytes the caller may still download today, limited to 0..65535.
PString<128> kilobytes_left() {
  const board::UserRecord& rec = board::caller_record();
  std::int64_t allowance = board::caller_info().get_i16(board::caller_offset::kDownloadLimit);
  std::int64_t bonus = rec.get_u16(board::user_offset::kExtraDlKb);
  std::int64_t today = mbf_double_value(rec.bytes + board::user_offset::kDayBytes);
  std::int64_t left = ((allowance + bonus) * 1024 - today) / 1024;
  if (left < 0) left = 0;
  if (left > 65534) left = 65535;
  Text t = long_text(static_cast<std::int32_t>(left));
  t += 'k';
  return thousands(t);
}

// The daily download allowance of 32767 kilobytes stands for no limit.
constexpr std::int16_t kUnlimitedDownload = 32767;

// The conference registrations are not loaded by this door, so it answers as for a caller
// registered nowhere; the answer "NO " is as wide as "YES" so layouts stay aligned.
bool caller_in_conference(std::uint32_t /*conference*/) { return false; }

// The value of a value macro.  False: the value comes from a stored text that was never set,
// and the name stays in the text.
bool macro_value(int index, Text& value) {
  namespace co = board::caller_offset;
  namespace uo = board::user_offset;
  const ConsoleState& cs = console_state();
  const board::SessionState& ses = board::session();
  const board::CallerInfo& info = board::caller_info();
  const board::UserRecord& rec = board::caller_record();
  const board::BoardConfig& cfg = board::board_config();
  const board::ControlFileState& files = board::control_files();

  // A text of PCBOARD.DAT: once the file is read an empty line is a value like any other (a
  // blank node line gives ""); before, the name stays in the text.
  auto stored = [&value, &cfg](const std::string& text) {
    if (text.empty() && !cfg.texts_read) return false;
    value = as_text(text);
    return true;
  };

  switch (index) {
    case 1:
      value = cs.param2;
      return true;
    case 2:
      value = cs.param3;
      return true;
    case 3:
      value = cs.param4;
      return true;
    case 4:
      value = as_number(cs.param5);
      return true;
    case 5:
      value = as_number(cs.param6);
      return true;
    case 6:
      value = as_number(cs.param7);
      return true;
    case 7:
      value = thousands(mbf_single_text(cs.param8));
      return true;
    case 8:
      value = as_text(info.field(co::kConnectSpeed, 5));
      return true;
    case 9:
      value = as_text(info.field(co::kPortSpeed, 5));
      return true;
    case 10:
      value = as_number(cfg.comm_port);
      return true;
    case 11:
      value = files.result_path;
      return true;
    case 12:
      value = "@";
      value += ses.system_dir;
      value += "\\$DOOR.NAM";
      return true;
    case 13:
      value = ses.caller_first_name;
      return true;
    case 14:
      value = files.scratch_name;
      return true;
    case 15:
      value = files.mail_name;
      return true;
    case 16:
      return stored(cfg.sysop_name);
    case 17:
      value = ses.caller_name;
      return true;
    case 18:
      value = as_number(rec.bytes[uo::kConfShown]);
      return true;
    case 19:
      value = as_number(info.get_i16(co::kMinutesLeft));
      return true;
    case 20:
      return stored(cfg.node_id);
    case 21:
      value = as_number(ses.current_conference);
      return true;
    case 22:
      return stored(cfg.board_name);
    case 23: {
      std::int16_t limit = info.get_i16(co::kDownloadLimit);
      if (limit == kUnlimitedDownload) {
        value = "Unlimited";
      } else {
        Text t = int_text(limit);
        t += 'k';
        value = thousands(t);
      }
      return true;
    }
    case 24:
      if (info.get_i16(co::kDownloadLimit) == kUnlimitedDownload) {
        value = "Unlimited";
      } else {
        value = kilobytes_left();
      }
      return true;
    case 25:
      value = as_text(rec.field(uo::kCity, 24));
      return true;
    case 26:
      value = as_text(rec.field(uo::kDataPhone, 13));
      return true;
    case 27:
      value = as_kilobytes(uo::kDayBytes);
      return true;
    case 28:
      value = as_kilobytes(uo::kDlBytes);
      return true;
    case 29:
      value = as_number(rec.get_u16(uo::kDownloads));
      return true;
    case 30:
      value = as_date(rec.field(uo::kExpireDate, 6));
      return true;
    case 31:
      value = ses.caller_first_name;
      return true;
    case 32:
      value = as_text(rec.field(uo::kHomePhone, 13));
      return true;
    case 33:
      value.clear();
      return true;  // the conference name is never loaded
    case 34:
      value = as_date(rec.field(uo::kLastDate, 6));
      return true;
    case 35:
      value = rec.field(uo::kLastTime, 5);
      return true;
    case 36:
      value = "-1";
      return true;  // the board's call count has no source here
    case 37:
      value = as_number(rec.get_u16(uo::kTimesOn));
      return true;
    case 38:
      value = as_number(ses.caller_security);
      return true;
    case 39:
      value = date_text();
      return true;
    case 40:
      value = time_text();
      return true;
    // The time left as last computed (stored in the caller file): computing it afresh here
    // could settle the time charge from inside an expansion.
    case 41:
      value = as_number(info.get_i16(co::kMinutesLeft));
      return true;
    case 42:
      value = as_number(info.get_i16(co::kTimeAllowed));
      return true;
    case 43:
      value = as_number(board::minutes_used());
      return true;
    case 44:
      value = as_kilobytes(uo::kUlBytes);
      return true;
    case 45:
      value = as_number(rec.get_u16(uo::kUploads));
      return true;
    case 46:
      value = ses.caller_name;
      return true;
    case 47:
      value = "0";
      return true;  // no message base: last message number
    case 48:
      value = "0";
      return true;  // no message base: message count
    case 49:
      value = "YES";
      return true;
    case 50:
      value = "NO";
      return true;
    case 51:
      return stored(cfg.event_time);
    case 67:
      value = ses.home_dir;
      return true;
    case 70:
      value = as_text(info.field(co::kConnectSpeed, 5));
      return true;
    default:
      if (index >= kFirstNamedColour && index <= kLastNamedColour) {
        // $RED$ is named colour 1 ... $GRAY$ 8, and $DEFAULT$ is 0.
        value = named_colour(index == kLastNamedColour ? 0 : index - kFirstNamedColour + 1);
        return true;
      }
      return false;
  }
}

bool is_hex_digit(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// @X codes from the first one on.  A malformed code gets its X lowered (shown as typed, never
// matched again) and ends this pass; the restart of the scan brings it back to the next one.
void apply_colour_codes(Text& work, std::size_t pos) {
  while (pos != std::string_view::npos) {
    if (pos + 3 < work.size() && is_hex_digit(work[pos + 2]) && is_hex_digit(work[pos + 3])) {
      PString<4> code(work.view().substr(pos, 4));
      PString<30> seq = translate_colour_code(code);
      replace_all(work, code, seq);
      // This code was the first @X left in the text, so its sequence now starts at pos; go on
      // after it.  (An empty sequence leaves the following text at pos.)
      pos = work.view().find("@X", pos + seq.size());
    } else {
      work.set(pos + 1, 'x');
      return;
    }
  }
}

// $IFMEMBER-n$: each occurrence reads its own conference number n from the digits after the
// name and is replaced, with those digits and the one closing character, by "YES" or "NO ".
void apply_if_member(Text& work, std::size_t pos) {
  const std::string_view name = kMacroNames[kIfMember];
  std::uint32_t highest = board::board_config().highest_conference;
  for (int replaced = 0; replaced < 10 && pos != std::string_view::npos; ++replaced) {
    std::size_t end = pos + name.size();
    std::uint32_t n = 0;
    while (end < work.size() && work[end] >= '0' && work[end] <= '9') {
      if (n <= 0xFFFFFF) n = n * 10 + (work[end] - '0');
      ++end;
    }
    if (end < work.size()) ++end;  // the closing '$'
    // A conference above the highest one is one the caller cannot be registered in.
    bool member = n <= highest && caller_in_conference(n);
    work.erase(pos, end - pos);
    work.insert(pos, member ? "YES" : "NO ");
    pos = work.view().find(name);
  }
}

void remove_name(Text& work, std::string_view name) { replace_all(work, name, ""); }

void apply_macro(int index, Text& work, std::size_t pos) {
  const std::string_view name = kMacroNames[index];
  ConsoleState& cs = console_state();
  switch (index) {
    case kDisp:
      return;  // left for the command translation of the sysop features
    case kCls:
      work.insert(pos, kClsSequence);
      cs.line_counter = 1;
      remove_name(work, name);
      return;
    case kClrEol:
      work.insert(pos, kClrEolSequence);
      remove_name(work, name);
      return;
    case kNonStopMacro:
      cs.line_counter = kNonStop;
      remove_name(work, name);
      return;
    case kMore:
      force_more();
      remove_name(work, name);
      return;
    case kWait:
      wait_enter();  // the pause comes before the text that holds it
      remove_name(work, name);
      return;
    case kBeep:
      beep();
      remove_name(work, name);
      return;
    case kIfMember:
      apply_if_member(work, pos);
      return;
    case kColourCode:
      apply_colour_codes(work, pos);
      return;
    default: {
      Text value;
      if (!macro_value(index, value)) return;
      value.truncate(kMaxValue);
      replace_all(work, name, value);
      return;
    }
  }
}

// Which characters follow a '$' or an '@' somewhere in a text.  Every macro name begins with
// one of the two, so a name whose first two characters never occur together is absent and
// needs no search: most of the 67 look-ups of a pass end here.
class MarkerPairs {
 public:
  explicit MarkerPairs(const Text& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '$') set(dollar_, text[i + 1]);
      if (text[i] == '@') set(at_, text[i + 1]);
    }
  }
  std::size_t find(const Text& text, std::string_view name) const {
    const std::uint64_t* next = name[0] == '$' ? dollar_ : at_;
    const auto c = static_cast<std::uint8_t>(name[1]);
    if ((next[c >> 6] & (std::uint64_t{1} << (c & 63))) == 0) return std::string_view::npos;
    return text.view().find(name);
  }

 private:
  static void set(std::uint64_t* bits, std::uint8_t c) {
    bits[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  std::uint64_t dollar_[4] = {};
  std::uint64_t at_[4] = {};
};

}  // namespace

void expand_colour_codes(Text& text) {
  if (text.view().find("@X") == std::string_view::npos) return;
  Text out;
  const std::string_view in = text.view();
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t at = in.find("@X", i);
    if (at == std::string_view::npos) {
      out.append(in.substr(i));
      break;
    }
    out.append(in.substr(i, at - i));
    const bool valid = at + 3 < in.size() && is_hex_digit(static_cast<std::uint8_t>(in[at + 2])) &&
                       is_hex_digit(static_cast<std::uint8_t>(in[at + 3]));
    if (valid) {
      out.append(translate_colour_code(in.substr(at, 4)).view());
      i = at + 4;
    } else {
      out.append("@x");
      i = at + 2;
    }
  }
  text = out;
}

void expand_macros(Text& text) {
  std::string_view view = text.view();
  // Two plain searches: find_first_of looks the set up once for every byte of the text, and
  // every line of a display passes here.
  if (view.find('$') == std::string_view::npos && view.find('@') == std::string_view::npos) return;
  // Texts that begin with { are left alone while capturing a session in another language.
  if (board::control_files().debug_capture &&
      board::caller_info().main[board::caller_offset::kLanguage] != ' ' && text.front() == '{') {
    return;
  }

  Text work = text;
  MarkerPairs pairs(work);
  int restarts = 1;
  for (int index = kFirstRestartIndex; index < kMacroCount; ++index) {
    std::size_t pos = pairs.find(work, kMacroNames[index]);
    if (pos == std::string_view::npos) continue;
    apply_macro(index, work, pos);
    pairs = MarkerPairs(work);
    if (index > kFirstRestartIndex && restarts < kMaxRestarts) {
      ++restarts;
      index = kFirstRestartIndex - 1;  // the loop's ++ brings it to $5W$
    }
  }
  for (int index = 0; index < kFirstRestartIndex; ++index) {
    std::size_t pos = pairs.find(work, kMacroNames[index]);
    if (pos == std::string_view::npos) continue;
    apply_macro(index, work, pos);
    pairs = MarkerPairs(work);
  }
  text = work;
}

}  // namespace console
