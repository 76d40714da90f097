// Reads the voting configuration file line by line into VotingConfig: 17 lines for the THP2
// info-form format, 21 for every other, each line one value in a fixed order.
#include "voting/config.h"

#include <string>
#include <vector>

#include "board/dos_files.h"
#include "board/errors.h"
#include "board/session.h"
#include "line/text_file.h"
#include "voting/file_helpers.h"

namespace voting {

VotingConfig& voting_config() {
  static VotingConfig config;
  return config;
}

void reset_voting_config() { voting_config() = VotingConfig{}; }

namespace {

struct ConfigReader {
  line::TextFile file;
  std::string_view path;  // as typed, for the messages
  int line_number = 0;    // of the line read last
  std::string line;
  std::string problem;  // the first one found; the lines after it are not looked at
  std::vector<std::string> warnings;

  // The next line, cut to room bytes.  The file ending before it is a problem: there are no
  // defaults to run on.
  const std::string& next(std::size_t room) {
    ++line_number;
    if (!problem.empty()) {
      line.clear();
    } else if (!read_text_line_cut(file, line, room)) {
      problem = std::string(path) + " ends before line " + std::to_string(line_number);
    }
    return line;
  }

  void bad_line(std::string_view what) {
    if (problem.empty())
      problem =
          std::string(path) + " line " + std::to_string(line_number) + ": " + std::string(what);
  }

  static std::string quoted(const std::string& s) {
    std::string q(1, '"');
    q.append(s, 0, 40);
    q.push_back('"');
    return q;
  }

  template <std::size_t N>
  void text(PString<N>& field) {
    field = next(N);
  }

  // A decimal integer after optional leading blanks, ending at the first blank; the field
  // keeps its low 8 bits ("300" stores 44).
  std::uint8_t number() {
    const std::string& s = next(255);
    std::size_t i = 0;
    while (i < s.size() && static_cast<std::uint8_t>(s[i]) <= ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::size_t digits = 0;
    std::int32_t value = 0;
    for (; i < s.size() && static_cast<std::uint8_t>(s[i]) > ' '; ++i, ++digits) {
      if (s[i] < '0' || s[i] > '9') {
        bad_line(quoted(s) + " is not a number");
        return 0;
      }
      if (value <= 32768) value = value * 10 + (s[i] - '0');
    }
    if (digits == 0) {
      bad_line("a number is missing");
      return 0;
    }
    if (negative) value = -value;
    // The value is read into a signed 16-bit integer first.
    if (value < -32768 || value > 32767) {
      bad_line(quoted(s) + " is out of range");
      return 0;
    }
    const auto stored = static_cast<std::uint8_t>(value & 0xFF);
    if (value < 0 || value > 255)
      warnings.push_back(std::string(path) + " line " + std::to_string(line_number) + ": " +
                         std::to_string(value) + " is outside 0 to 255: only its low 8 bits are " +
                         "stored, which gives " + std::to_string(stored));
    return stored;
  }

  // Y/N: true when the first character, in upper case, is "Y".
  bool yes_no() {
    const std::string& s = next(1);
    return !s.empty() && (s[0] == 'Y' || s[0] == 'y');
  }
  // Line 16 of the text formats: only an upper-case "Y" is yes.
  bool upper_yes() {
    const std::string& s = next(1);
    return !s.empty() && s[0] == 'Y';
  }
};

}  // namespace

ConfigResult parse_voting_config(std::string_view path, VotingConfig& c) {
  ConfigResult result;
  ConfigReader r;
  r.path = path;
  line::assign_shared_text(r.file, path);
  if (line::text_reset(r.file) != 0) return result;
  result.opened = true;

  r.next(0);  // line 1 chooses the serial driver, at start-up
  r.text(c.form_format);
  r.text(c.answers_path);
  r.text(c.log_path);
  c.new_user_level = r.number();
  c.voting_level = r.number();
  c.yea_needed = r.number();
  c.nay_needed = r.number();
  c.accepted_level = r.number();
  c.denied_level = r.number();
  c.donation_level = r.number();
  c.mark_for_deletion = r.yes_no();
  c.log_off_new_users = r.yes_no();
  c.votes_decide = r.yes_no();
  c.ask_donation = r.yes_no();

  if (c.form_format == "THP2") {
    c.remove_answers = false;
    c.form_block = r.number();
    // A record holds three answer blocks; any other number would read outside it.
    if (c.form_block < 1 || c.form_block > 3) r.bad_line("the answer block must be 1, 2 or 3");
    r.text(c.questionnaire_path);
  } else {
    c.remove_answers = r.upper_yes();
    r.text(c.answer_prefix);
    r.text(c.question_prefix);
    r.text(c.answer_separator);
    r.text(c.question_separator);
    r.text(c.line_prefix);
    c.questionnaire_path = "PORCHLT.APP";
  }

  // The file was read to here: a failed close of a file opened for reading is the
  // program's own fault.
  if (const int closed = line::text_close(r.file); closed != 0) board::runtime_error(closed);
  result.problem = r.problem;
  result.warnings = r.warnings;
  if (!result.problem.empty()) return result;

  if (c.form_format == "THP") {
    c.header_mark = 218;
    c.skip_extra_token = true;
    c.header_lines = 2;
  } else {
    c.header_mark = '*';
    c.skip_extra_token = false;
    c.header_lines = 1;
  }
  c.dash_char = '-';
  return result;
}

void read_voting_config() {
  const std::string_view path = board::session().config_path.view();
  const ConfigResult result = parse_voting_config(path, voting_config());
  // A configuration file that is missing or cannot be read is named, never left to the
  // run-time error of a failed open.
  if (!result.opened) {
    if (path.empty()) board::dos_file_state().last_dos_file.clear();
    board::open_failed(board::kConfigOpenCode);
  }
  if (!result.problem.empty()) board::fatal_error(result.problem);
}

}  // namespace voting
