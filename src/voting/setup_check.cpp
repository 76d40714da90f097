// The setup check: the door's files looked at the way the door will use them, each finding a
// line a sysop can act on.  Files are opened through the host's file services and closed at
// once; nothing is created, written or locked, and nothing is drawn on the local screen.
#include "voting/setup_check.h"

#include <string>

#include "board/board_config.h"
#include "board/control_files.h"
#include "board/dos_files.h"
#include "board/host.h"
#include "board/host_paths.h"
#include "board/session.h"
#include "console/strings.h"
#include "line/local_screen.h"
#include "platform/files.h"
#include "platform/video.h"
#include "voting/config.h"

namespace voting {

namespace {

// The DOS layer's report lines: the check says the same in its own findings.
void drop_report(std::string_view) {}

enum class Use { kRead, kReadWrite, kCreated };

const char* use_words(Use use) { return use == Use::kRead ? "reading" : "reading and writing"; }

struct Checker {
  std::vector<Finding> findings;

  void add(Severity v, std::string text) { findings.push_back(Finding{v, std::move(text)}); }

  // A file the door opens as `use` says.  kCreated: the door makes it when it is missing, so
  // its directory must be there.  missing_severity and missing_why: what a missing file
  // means (kRead and kReadWrite).  True when the file is there and opens.
  bool file(std::string_view what, std::string_view dos_path, Use use,
            Severity missing_severity = Severity::kError, std::string_view missing_why = "") {
    std::string label(what);
    label += ": ";
    label += dos_path;
    if (dos_path.empty()) {
      add(missing_severity, std::string(what) + ": no file is named");
      return false;
    }
    if (const char drive = board::unmapped_drive(dos_path)) {
      add(Severity::kError, label + ": drive " + drive + ": is not mapped: set PORCHLIGHT_DRIVE_" +
                               drive + " to the directory it stands for");
      return false;
    }
    const std::string host = board::host_location(dos_path);
    platform::Files& files = platform::files();
    platform::HostPath found = files.host_path(dos_path);
    if (found.error != 0) {
      if (use == Use::kCreated && board::directory_found(dos_path)) {
        add(Severity::kOk, label + ": not there yet; the door creates it at " + host);
        return false;
      }
      if (!board::directory_found(dos_path)) {
        add(Severity::kError, label + ": its directory is not there (looked for at " + host + ")");
        return false;
      }
      std::string text = label + ": not found (looked for at " + host + ")";
      if (!missing_why.empty()) text += ": " + std::string(missing_why);
      add(missing_severity, text);
      return false;
    }
    const platform::FileResult opened = files.open(dos_path, use == Use::kRead ? 0 : 2);
    if (!opened.ok()) {
      std::string why = opened.error == platform::kDosAccessDenied
                            ? "access denied"
                            : "DOS error " + std::to_string(opened.error);
      add(Severity::kError,
          label + " (" + host + "): cannot be opened for " + use_words(use) + ": " + why);
      return false;
    }
    files.close(static_cast<int>(opened.value));
    add(Severity::kOk, label + " is " + host + ", opened for " + use_words(use));
    return true;
  }

  void door_directory() {
    add(Severity::kOk, "door directory " + board::current_directory() +
                          " (ballot and comment files, GBLSTATS.DAT, $door.err, the screens)");
    file("statistics", "GBLSTATS.DAT", Use::kCreated);
  }

  // False when the configuration cannot be used: nothing that depends on it is checked.
  bool configuration(std::string_view path) {
    if (!file("configuration file", path, Use::kRead)) return false;
    const ConfigResult r = parse_voting_config(path, voting_config());
    if (!r.problem.empty()) {
      add(Severity::kError, r.problem);
      return false;
    }
    for (const std::string& w : r.warnings) add(Severity::kWarning, w);
    const VotingConfig& c = voting_config();
    add(Severity::kOk, "configuration: info-form format " + c.form_format.str() +
                          ", new users at level " + std::to_string(c.new_user_level) +
                          ", voters from level " + std::to_string(c.voting_level) + ", " +
                          std::to_string(c.yea_needed) + " yeas accept, " +
                          std::to_string(c.nay_needed) + " nays deny" +
                          (c.votes_decide ? "" : " (the sysop decides)"));
    return true;
  }

  // False when PCBOARD.DAT cannot be read: the files it names are not checked.
  bool board_files(std::string_view system_dir) {
    board::SessionState& s = board::session();
    s.system_dir = system_dir;
    // A drive root such as C:\ loses its backslash, as on the door's command line.
    if (s.system_dir.size() == 3 && s.system_dir.back() == '\\') s.system_dir.pop_back();
    const console::PString<50> dat = console::join_path(s.system_dir, "PCBOARD.DAT");
    if (!file("PCBoard settings", dat, Use::kRead)) return false;
    board::read_board_config();
    const board::BoardConfig& b = board::board_config();
    const std::string& v = b.version_line;
    if (v.size() < 22 || v[20] != '1' || v[21] != '4')
      add(Severity::kWarning, "PCBOARD.DAT line 1 (\"" + v.substr(0, 40) +
                                 "\") is not of PCBoard 14: the door is not tested with it");
    file("caller file", console::join_path(s.system_dir, "PCBOARD.SYS"), Use::kReadWrite,
         Severity::kWarning, "PCBoard writes it for each call; a remote call cannot run without it");
    file("USERS (PCBOARD.DAT line 29)", b.users_path, Use::kReadWrite);
    if (b.caller_log_path.empty())
      add(Severity::kWarning, "caller log: PCBOARD.DAT line 30 names none, the door logs nothing");
    else
      file("caller log (PCBOARD.DAT line 30)", b.caller_log_path, Use::kCreated);
    return true;
  }

  // The board's own settings and user base: the host looks at its own, or PCBOARD.DAT and
  // the files it names are looked at here.
  void host_files(std::string_view system_dir, bool config_ok) {
    board::SessionState& s = board::session();
    s.system_dir = system_dir;
    if (s.system_dir.size() == 3 && s.system_dir.back() == '\\') s.system_dir.pop_back();
    board::choose_host();
    board::SetupLevels levels;
    if (config_ok) {
      const VotingConfig& c = voting_config();
      levels.new_user = c.new_user_level;
      levels.accepted = c.accepted_level;
      levels.denied = c.denied_level;
      levels.donation = c.donation_level;
      levels.ask_donation = c.ask_donation;
      levels.votes_decide = c.votes_decide;
      levels.fills_in_form = c.form_format == "PLQ";
    }
    std::vector<board::HostFinding> found;
    if (!board::host().check_setup(levels, found)) {
      board_files(system_dir);
      return;
    }
    for (board::HostFinding& f : found)
      add(f.verdict == 0   ? Severity::kOk
          : f.verdict == 1 ? Severity::kWarning
                           : Severity::kError,
          std::move(f.text));
  }

  void door_files() {
    const VotingConfig& c = voting_config();
    // The door's own questionnaire adds to the answers file, making it when it is missing;
    // the other formats only read another program's file (and rewrite it to remove an entry).
    if (c.form_format == "PLQ")
      file("answers file (configuration line 3)", c.answers_path.view(), Use::kCreated);
    else
      file("answers file (configuration line 3)", c.answers_path.view(),
           c.remove_answers ? Use::kReadWrite : Use::kRead, Severity::kWarning,
           "voters see no info forms");
    file("activity log (configuration line 4)", c.log_path.view(), Use::kCreated);
    file(c.form_format == "THP2" ? "questionnaire (configuration line 17)" : "questionnaire",
         c.questionnaire_path.view(), Use::kRead, Severity::kWarning,
         "a new user asked for his info form sees \"No InfoForm Found!\"");
  }

  // One display file and its variant for callers with graphics (the name with G added).
  void screen(std::string_view name, std::string_view shown, Severity missing) {
    platform::Files& files = platform::files();
    const std::string plain(name);
    const std::string graphics = plain + "G";
    const bool has_plain = files.exists(plain);
    const bool has_graphics = files.exists(graphics);
    const std::string what = plain + " (" + std::string(shown) + ")";
    if (has_plain && has_graphics) {
      add(Severity::kOk, what + " and " + graphics + " for callers with graphics");
    } else if (has_plain) {
      add(Severity::kOk, what + "; no " + graphics + ", so callers with graphics see it too");
    } else if (has_graphics) {
      add(missing, what + " is missing: only callers with graphics see " + graphics +
                       ", the others see nothing");
    } else {
      add(missing, what + " is missing: nobody sees it, and the door shows nothing instead");
    }
  }

  void screens() {
    const VotingConfig& c = voting_config();
    screen("NEWSCAN.M", "shown to a voter when the door starts", Severity::kWarning);
    screen("PORCHLT.M", "the voting menu", Severity::kError);
    screen("STATSHDR.M", "shown before the vote counts", Severity::kWarning);
    screen("NEWUSER.M", "shown to a new user looking at his own status", Severity::kWarning);
    if (c.log_off_new_users)
      screen("NEWOFF.M", "shown to a new user before he is logged off", Severity::kWarning);
    if (c.ask_donation) screen("DONATE.M", "shown before the donation question", Severity::kWarning);
    if (c.votes_decide) {
      screen("NEWYAE.M", "shown when an acceptance is carried out", Severity::kWarning);
      screen("NEWNAY.M", "shown when a denial is carried out", Severity::kWarning);
    } else {
      screen("NEWWAIT.M", "shown when an acceptance is left to the sysop", Severity::kWarning);
      screen("NEWHOPE.M", "shown when a denial is left to the sysop", Severity::kWarning);
    }
    screen("PROMORE", "help at the More: prompt", Severity::kWarning);
  }
};

}  // namespace

std::vector<Finding> check_setup(std::string_view config_path, std::string_view system_dir) {
  // Reading PCBOARD.DAT writes to the local screen (a version warning, the board's colours):
  // the check keeps the sysop's terminal as it is.
  platform::NullVideo no_screen;
  platform::Video* const screen_before = &platform::video();
  platform::set_video(&no_screen);
  board::reset_dos_files();
  board::reset_control_files();
  board::reset_session();
  board::reset_board_config();
  line::reset_local_screen();
  reset_voting_config();
  board::DosFileState& dos = board::dos_file_state();
  dos.report_hook = drop_report;
  dos.report_refusals = false;  // the check's findings say it; no log is written
  dos.retry_count = 1;          // a file another node holds is reported once, not waited for

  Checker check;
  check.door_directory();
  // A path the door would cut short is not looked for: it would name another file.
  const std::string config_too_long = board::path_too_long(config_path, "");
  const std::string dir_too_long = board::path_too_long("", system_dir);
  if (!config_too_long.empty())
    check.add(Severity::kError,
              "configuration file " + std::string(config_path) + ": " + config_too_long);
  if (!dir_too_long.empty())
    check.add(Severity::kError, std::string(system_dir) + ": " + dir_too_long);
  const bool config_ok = config_too_long.empty() && check.configuration(config_path);
  if (dir_too_long.empty()) check.host_files(system_dir, config_ok);
  if (config_ok) {
    check.door_files();
    check.screens();
  }

  dos.report_hook = nullptr;
  platform::set_video(screen_before);
  return check.findings;
}

std::string findings_text(const std::vector<Finding>& findings) {
  std::string out;
  int errors = 0;
  int warnings = 0;
  for (const Finding& f : findings) {
    switch (f.severity) {
      case Severity::kOk:
        out += "ok: ";
        break;
      case Severity::kWarning:
        out += "warning: ";
        ++warnings;
        break;
      case Severity::kError:
        out += "error: ";
        ++errors;
        break;
    }
    out += f.text;
    out += '\n';
  }
  out += std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
         std::to_string(warnings) + (warnings == 1 ? " warning\n" : " warnings\n");
  return out;
}

int check_exit_code(const std::vector<Finding>& findings) {
  for (const Finding& f : findings)
    if (f.severity == Severity::kError) return 1;
  return 0;
}

}  // namespace voting
