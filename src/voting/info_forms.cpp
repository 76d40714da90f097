// The three answers-file layouts and their displays, the door's own questionnaire, and the
// rewrite of a text answers file without one entry.
#include "voting/info_forms.h"

#include <string>

#include "board/dos_files.h"
#include "board/errors.h"
#include "board/session.h"
#include "console/colours.h"
#include "console/input.h"
#include "console/output.h"
#include "console/pstring.h"
#include "line/dos_memory.h"
#include "voting/config.h"
#include "voting/file_helpers.h"
#include "voting/text_utils.h"
#include "voting/widgets.h"

namespace voting {

namespace {

void no_info_on(std::string_view name) {
  console::display_with_caller_text("No Info on ", proper_name(name).view(), "!");
  console::new_line();
}

// The answers file is there but may not be read: the caller is told so (and the sysop has
// been, in the logs), rather than that there is no entry.
void unreadable_info_on(std::string_view name) {
  console::display_with_caller_text("$RED$The Info on ", proper_name(name).view(),
                                    " can't be read: permission denied");
  console::new_line();
}

void no_record_info_on(std::string_view name) {
  console::display_with_caller_text("$RED$No information found on ", name, "");
  console::new_line();
}

void display_char(std::uint8_t c) {
  char ch = static_cast<char>(c);
  console::display_text(std::string_view(&ch, 1));
}

// What a display shows of a line: its first 255 bytes.
std::string_view shown(const std::string& line) { return std::string_view(line).substr(0, 255); }

bool logoff_pending() { return board::session().logoff_pending; }

[[noreturn]] void io_failure(int fallback) {
  std::uint16_t code = board::dos_file_state().last_error;
  board::runtime_error(code != 0 ? code : fallback);
}

// A file beside the answers file: its name with the extension given, or, when that is the
// answers file's own name (an answers file called ANSWERS.BAK), the extension with a "~"
// for its last character.  Never the answers file itself.
std::string beside_answers(std::string_view extension) {
  const std::string path = voting_config().answers_path.str();
  std::string name = strip_extension(path).str() + std::string(extension);
  if (same_dos_name(name, path)) name.back() = '~';
  return name;
}

// The answers lock: an update lock on a small file beside the answers file (".LCK"), which
// outlives the rename of a rewrite.  Appends and rewrites of the answers file hold it.
int lock_answers() {
  const std::string name = beside_answers(".LCK");
  if (!create_if_missing(name)) io_failure(101);
  int handle = board::dos_open(name, 2);
  if (handle < 0) io_failure(board::kErrFileNotFound);
  lock_for_update(handle);
  return handle;
}

void unlock_answers(int handle) {
  unlock_update(handle);
  board::dos_close(handle);
}

// An answer as it is stored: one that begins with a header mark would read as the start of
// another entry (a forged info form), so it gets a blank in front.
std::string stored_answer(std::string_view answer) {
  std::string stored(answer);
  if (!stored.empty() &&
      (stored[0] == '*' || static_cast<std::uint8_t>(stored[0]) == voting_config().header_mark))
    stored.insert(stored.begin(), ' ');
  return stored;
}

// One line of a text-layout entry, with the prefixes for questions ("Q") and answers ("A").
void show_entry_line(const std::string& line) {
  const VotingConfig& c = voting_config();
  std::string_view text = shown(line);
  if (!text.empty() && (text[0] == 'Q' || text[0] == 'A')) {
    bool question = text[0] == 'Q';
    console::display_text(question ? c.question_prefix.view() : c.answer_prefix.view());
    console::display_caller_text(text.substr(0, 2));
    console::display_text(question ? c.question_separator.view() : c.answer_separator.view());
    console::display_caller_line(text.size() > 2 ? text.substr(2) : std::string_view());
  } else {
    console::display_text(c.line_prefix.view());
    console::display_caller_line(text);
  }
}

// Writes all of data through the DOS layer, in pieces below 64 KB; false on a short write.
bool write_all(int handle, std::string_view data) {
  while (!data.empty()) {
    std::uint16_t n = static_cast<std::uint16_t>(data.size() < 32768 ? data.size() : 32768);
    board::dos_write(handle, data.data(), n);
    if (board::dos_file_state().short_write) return false;
    data.remove_prefix(n);
  }
  return true;
}

}  // namespace

bool is_form_header(std::string_view line) {
  return !line.empty() && static_cast<std::uint8_t>(line[0]) == voting_config().header_mark;
}

bool form_name_matches(std::string_view name, std::string_view line) {
  const VotingConfig& c = voting_config();
  Text rest(line.substr(0, 255));
  Text name_rest(name);
  if (c.skip_extra_token) take_token(rest);
  take_token(rest);
  Text word = take_token(rest);
  if (!(take_token(name_rest) == word)) return false;
  Text second = take_token(name_rest);
  word = take_token(rest);
  if (second == word) return true;
  if (c.header_mark == '*') return word.size() >= 3 && word[2] == c.dash_char;
  return word.size() == 1 && word[0] == c.dash_char;
}

namespace {

// The heading of name's entry, then the answers file opened; false, after saying there is no
// entry, when it cannot be.
bool open_answers(std::string_view name, TextInput& answers) {
  console::display_with_caller_text("Here's ", proper_name(name).view(), "'s Info:");
  console::new_line();
  if (answers.open(voting_config().answers_path.view())) return true;
  if (board::read_refused(voting_config().answers_path.view()))
    unreadable_info_on(name);
  else
    no_info_on(name);
  return false;
}

}  // namespace

void show_text_form(std::string_view name) {
  const VotingConfig& c = voting_config();
  TextInput answers;
  if (!open_answers(name, answers)) return;
  std::string line;
  bool found = false;
  while (!found) {
    if (!answers.read_line(line)) {
      no_info_on(name);
      return;
    }
    if (is_form_header(line)) {
      std::string first = line, second;
      bool has_second = c.header_lines == 2 && answers.read_line(second);
      if (!answers.read_line(line)) line.clear();
      if (form_name_matches(name, line)) {
        console::new_line();
        console::display_caller_line(shown(first));
        if (has_second) console::display_caller_line(shown(second));
        found = true;
      }
    }
    // An entry found on the last line is still shown.
    if (!found && answers.at_end()) {
      no_info_on(name);
      return;
    }
    if (!found && logoff_pending()) return;
  }

  // The first pause comes after 18 lines, later ones after every 23.
  int counter = 5;
  for (;;) {
    show_entry_line(line);
    if (!answers.read_line(line) || is_form_header(line)) break;
    if (++counter == 23) {
      press_enter();
      counter = 0;
    }
    if (logoff_pending()) break;
  }
}

void show_own_form(std::string_view name) {
  TextInput answers;
  if (!open_answers(name, answers)) return;
  std::string line;
  bool found = false;
  while (!found) {
    if (answers.read_line(line) && is_form_header(line) && answers.read_line(line))
      found = line == name;
    // A name line that is the last line has no answers: the entry counts as absent.
    if (answers.at_end()) {
      no_info_on(name);
      return;
    }
    if (!found && logoff_pending()) return;
  }

  TextInput questionnaire;
  if (!questionnaire.open(voting_config().questionnaire_path.view())) {
    console::display_line("No InfoForm Found!");
    return;
  }
  bool answers_left = true;
  while (!questionnaire.at_end() && !logoff_pending()) {
    std::uint8_t ch = questionnaire.read_char();
    if (ch != '*') {
      display_char(ch);
    } else if (answers_left) {
      // The answers end at the file's end or at the next entry's "*" line.
      if (!answers.read_line(line) || (!line.empty() && line[0] == '*'))
        answers_left = false;
      else
        console::display_caller_text(shown(line));
    } else {
      console::display_text(" ");
    }
  }
}

void show_record_form(std::string_view name) {
  const VotingConfig& c = voting_config();
  int handle = board::dos_open(c.answers_path.view(), 0);
  if (handle < 0) {
    if (board::read_refused(c.answers_path.view()))
      unreadable_info_on(name);
    else
      no_record_info_on(name);
    return;
  }
  std::uint8_t* record = nullptr;
  line::dos_get_mem(record, kFormRecordSize);
  for (;;) {
    int got = board::dos_read(handle, record, kFormRecordSize);
    if (got != kFormRecordSize) {  // the end, or a partial record
      no_record_info_on(name);
      line::dos_free_mem(record);
      board::dos_close(handle);
      return;
    }
    std::string_view stored(reinterpret_cast<const char*>(record), kFormNameWidth);
    while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
    if (stored == name) break;
  }
  console::clear_screen();
  TextInput questionnaire;
  if (questionnaire.open(c.questionnaire_path.view())) {
    int answer = 0;
    const std::uint8_t* block = record + 26 + kFormBlockSize * (c.form_block - 1);
    while (!questionnaire.at_end()) {
      std::uint8_t ch = questionnaire.read_char();
      if (ch != '*') {
        display_char(ch);
      } else if (++answer <= kFormAnswers) {
        console::PString<255> text;
        text.load(block + 256 * (answer - 1));
        console::display_caller_text(text.view());
      }
    }
  } else {
    console::display_line("No InfoForm Found!");
  }
  line::dos_free_mem(record);
  board::dos_close(handle);
}

bool fill_in_form() {
  const VotingConfig& c = voting_config();
  console::clear_screen();
  TextInput questionnaire;
  if (!questionnaire.open(c.questionnaire_path.view())) {
    console::display_line("No InfoForm Found!");
    return false;
  }
  // A board whose answers file cannot be made stops here rather than after the
  // questionnaire.  It is opened only once the caller has typed: a rewrite on another node
  // may put a new file in its place meanwhile.
  std::string_view path = c.answers_path.view();
  if (!create_if_missing(path)) io_failure(101);

  std::string entry = "*\r\n" + board::session().caller_name.str() + "\r\n";
  while (!questionnaire.at_end() && !logoff_pending()) {
    std::uint8_t ch = questionnaire.read_char();
    if (ch != '*') {
      display_char(ch);
      continue;
    }
    console::Text answer;
    console::input_line(answer, 50);
    if (logoff_pending()) break;  // what the line held when the call was lost is no answer
    entry.append(stored_answer(answer.view()));
    entry += "\r\n";
  }
  questionnaire.close();

  // Other new users may fill in the questionnaire on other nodes at the same time, and a
  // verdict may rewrite the file: the entry is appended whole, to the file of that name as
  // it is under the answers lock, at its end as it is then.  What was answered before a
  // lost call stays in the file.
  int lock = lock_answers();
  if (!create_if_missing(path)) io_failure(101);
  int handle = board::dos_open(path, 2);
  if (handle < 0) io_failure(board::kErrFileNotFound);
  if (!board::dos_append_text(handle, entry)) io_failure(101);
  board::dos_close(handle);
  unlock_answers(lock);
  return !logoff_pending();
}

void remove_form_entry(std::string_view name) {
  const VotingConfig& c = voting_config();
  std::string path = c.answers_path.str();
  // No answers file: no entry to remove.
  if (!board::file_exists(path)) return;
  const std::string backup = beside_answers(".BAK");
  const std::string fresh = beside_answers(".$$$");
  // Held from the first read to the replace, so no entry appended meanwhile is lost.
  const int lock = lock_answers();

  // The backup is a copy: the answers file itself stays in place until its successor is
  // complete.
  {
    int from = board::dos_open(path, 0);
    if (from < 0) io_failure(board::kErrFileNotFound);
    int to = board::dos_create_fresh(backup);
    if (to < 0) io_failure(board::kErrAccessDenied);
    std::uint8_t buffer[4096];
    for (;;) {
      int got = board::dos_read(from, buffer, sizeof buffer);
      if (got < 0) io_failure(100);
      if (got == 0) break;
      board::dos_write(to, buffer, static_cast<std::uint16_t>(got));
      if (board::dos_file_state().short_write) io_failure(101);
    }
    board::dos_close(from);
    board::dos_close(to);
  }

  TextInput answers;
  if (!answers.open(path)) io_failure(board::kErrFileNotFound);
  int out = board::dos_create_fresh(fresh);
  if (out < 0) io_failure(board::kErrAccessDenied);
  std::string pending;
  bool ok = true;
  auto put = [&](const std::string& line) {
    pending += line;
    pending += "\r\n";
    if (pending.size() >= 16384) {
      ok = ok && write_all(out, pending);
      pending.clear();
    }
  };
  const bool plq = c.form_format == "PLQ";
  bool removed = false;
  std::string line;
  while (answers.read_line(line)) {
    if (removed || !is_form_header(line)) {
      put(line);
      continue;
    }
    std::string first = line, second, name_line;
    bool has_second = c.header_lines == 2 && answers.read_line(second);
    bool has_name = answers.read_line(name_line);
    // The door's own entries carry the whole name as their name line.
    if (has_name && (form_name_matches(name, name_line) || (plq && name_line == name))) {
      removed = true;
      while (answers.read_line(line)) {
        if (is_form_header(line)) {
          put(line);
          break;
        }
      }
    } else {
      put(first);
      if (has_second) put(second);
      if (has_name) put(name_line);
    }
  }
  answers.close();
  ok = ok && write_all(out, pending) && board::dos_commit(out);
  board::dos_close(out);
  if (!ok) {
    board::dos_delete(fresh);
    board::runtime_error(101);
  }
  // The finished file takes the old one's place in one step: a kill leaves the old file or
  // the new one, whole.
  if (!board::dos_replace(fresh, path)) io_failure(board::kErrAccessDenied);
  unlock_answers(lock);
}

}  // namespace voting
