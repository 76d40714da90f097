// The voting configuration: the session-wide VotingConfig read once from the file named by
// the first command-line parameter, and the four values derived from its info-form format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/pstring.h"

namespace voting {

using console::PString;

struct VotingConfig {
  // Lines 2 to 15.
  PString<255> form_format;   // "PLQ", "THP", "THP2" or anything else (generic text)
  PString<255> answers_path;  // the info-form answers file
  PString<255> log_path;      // the activity log
  std::uint8_t new_user_level = 0;
  std::uint8_t voting_level = 0;
  std::uint8_t yea_needed = 0;
  std::uint8_t nay_needed = 0;
  std::uint8_t accepted_level = 0;
  std::uint8_t denied_level = 0;
  std::uint8_t donation_level = 0;
  bool mark_for_deletion = false;
  bool log_off_new_users = false;
  bool votes_decide = false;
  bool ask_donation = false;
  // The THP2 tail: lines 16 and 17.
  std::uint8_t form_block = 0;  // 1..3
  PString<255> questionnaire_path;
  // The tail of every other format: lines 16 to 21.
  bool remove_answers = false;
  PString<10> answer_prefix;
  PString<10> question_prefix;
  PString<10> answer_separator;
  PString<10> question_separator;
  PString<10> line_prefix;
  // Derived from form_format once the file is read.
  std::uint8_t header_mark = '*';  // 218 (a box corner) for THP
  bool skip_extra_token = false;
  std::uint8_t dash_char = '-';
  std::uint8_t header_lines = 1;
};

VotingConfig& voting_config();
void reset_voting_config();

// Reads the configuration file at path into config, as the door reads it.  opened: the file
// could be opened for reading; problem: the first line that cannot be used, naming the file
// and the line ("" when every line is good).
struct ConfigResult {
  bool opened = false;
  std::string problem;
  // Values the door runs with but that are not what they say: a number outside 0 to 255
  // keeps its low 8 bits ("300" stores 44).
  std::vector<std::string> warnings;
};
ConfigResult parse_voting_config(std::string_view path, VotingConfig& config);

// Reads board::session().config_path.  A file that cannot be opened, ends before its last
// line, has a number line that is not a number, or a THP2 answer block outside 1 to 3 ends
// the door through the fatal path, naming the file and the line.
void read_voting_config();

}  // namespace voting
