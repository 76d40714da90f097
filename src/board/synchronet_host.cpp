// The Synchronet host: the caller from the PCBOARD.SYS Synchronet writes in the node
// directory, the user base in data/user/user.tab (each record read under a shared lock of its
// 1000 bytes, a verdict written under its exclusive lock, then the node told to read its user
// again in ctrl/node.dab), the settings from ctrl/main.ini and the environment, and the
// caller-log lines in a log of the door's own, <logs>/logs/porchlight.log.
#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/dos_files.h"
#include "board/errors.h"
#include "board/host.h"
#include "board/logoff.h"
#include "board/session.h"
#include "board/synchronet_files.h"
#include "board/time_limits.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "console/strings.h"
#include "platform/ascii.h"
#include "platform/caller_terminal.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace board {

namespace {

constexpr std::uint16_t kSettingsOpenCode = 108;  // as for PCBOARD.DAT
constexpr int kAnsiOffset = 128;                  // of PCBOARD.SYS
constexpr int kDefaultNewUserLevel = 50;
// Synchronet ends idle callers itself; the door's own keyboard time-out is the backstop for a
// line that went quiet without a hang-up (a socket whose peer vanished).
constexpr std::int16_t kKeyboardTimeoutMinutes = 10;

std::string with_slash(std::string dir) {
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

std::string in_dir(std::string_view dir, std::string_view file) {
  return with_slash(std::string(dir)) + std::string(file);
}

// A path from main.ini: relative ones are relative to the ctrl directory.
std::string resolved(std::string_view ctrl, std::string_view path) {
  if (!path.empty() && (path.front() == '/' || path.front() == '\\'))
    return with_slash(std::string(path));
  return with_slash(in_dir(ctrl, path));
}

std::string decimal(std::uint32_t n) { return std::to_string(n); }

bool number_of(std::string_view text, std::uint32_t& v) {
  if (text.empty() || text.size() > 9) return false;
  v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

// A whole file through the DOS layer; false when it cannot be opened.
bool read_whole(std::string_view path, std::string& text) {
  const int handle = dos_open(path, 0);
  if (handle < 0) return false;
  char buffer[4096];
  for (;;) {
    const int n = dos_read(handle, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  dos_close(handle);
  return true;
}

struct SyncSettings {
  std::string ctrl_dir;
  std::string data_dir;
  std::string logs_dir;
  std::string node_dir;
  std::string user_tab;
  std::string node_dab;
  std::string name_dat;
  std::uint32_t node = 1;
  int new_user_level = kDefaultNewUserLevel;
  bool real_names = false;  // the names the door shows are the users' real names
  bool started = false;     // the start-up line is in the log
};

SyncSettings& settings() {
  static SyncSettings s;
  return s;
}

// The record image the framework works on: a USERS record with the fields a Synchronet
// user has (name, city, phones, level, times on, page length, expert, delete flag).
UserRecord image_of(const sbbs::UserLine& line, bool real_names) {
  using namespace user_offset;
  UserRecord r;
  for (std::uint8_t& b : r.bytes) b = ' ';
  for (int offset : {kDayBytes, kDlBytes, kUlBytes})  // Microsoft reals: zero
    for (int i = 0; i < 8; ++i) r.bytes[offset + i] = 0;
  r.put_field(kName, 25, line.field(real_names ? sbbs::field::kRealName : sbbs::field::kAlias));
  r.put_field(kCity, 24, line.field(sbbs::field::kLocation));
  r.put_field(kDataPhone, 13, line.field(sbbs::field::kPhone));
  r.put_field(kHomePhone, 13, line.field(sbbs::field::kPhone));
  r.bytes[kExpert] = (line.misc & sbbs::kMiscExpert) ? 'Y' : 'N';
  r.bytes[kSecurity] = static_cast<std::uint8_t>(line.level > 255 ? 255 : line.level);
  auto number = [&](int field, std::uint32_t limit) {
    std::uint32_t v = 0;
    if (!number_of(line.field(field), v)) v = 0;
    return v > limit ? limit : v;
  };
  r.put_u16(kTimesOn, static_cast<std::uint16_t>(number(sbbs::field::kLogons, 65535)));
  r.bytes[kPageLength] = static_cast<std::uint8_t>(number(sbbs::field::kRows, 255));
  r.put_u16(kUploads, static_cast<std::uint16_t>(number(sbbs::field::kUploads, 65535)));
  r.put_u16(kDownloads, static_cast<std::uint16_t>(number(sbbs::field::kDownloads, 65535)));
  r.put_i16(kMinutesToday, 0);
  r.put_field(kExpireDate, 6, "000000");  // Synchronet keeps its own expiry
  r.bytes[kExpiredLevel] = r.bytes[kSecurity];
  r.bytes[kLastConf] = 0;
  r.bytes[kDeleteFlag] = line.deleted() ? 'Y' : ' ';
  r.bytes[kConfShown] = 0;
  r.bytes[kScratchNum] = 0;
  r.put_u16(kExtraDlKb, 0);
  r.put_u16(kConf16, 0);
  return r;
}

// The name the door shows and files ballots under: the alias, or the real name on a system
// whose drop files give real names; 25 characters at most, as in a USERS record.
std::string_view shown_name(const sbbs::UserLine& line) {
  return line.field(settings().real_names ? sbbs::field::kRealName : sbbs::field::kAlias)
      .substr(0, 25);
}

std::uint32_t record_offset(std::uint32_t number) { return (number - 1) * sbbs::kRecordSize; }

// Reads user n's 1000 bytes on an open user.tab handle under the given lock (shared on a
// read-only handle, exclusive on a writable one) and checks them.  "" when sound; the lock
// is still held on success when keep_lock is set.
std::string read_line_on(int handle, std::uint32_t number, sbbs::UserLine& line, bool keep_lock) {
  if (number == 0) return "no such user";
  const std::uint32_t at = record_offset(number);
  if (!dos_lock(handle, at, sbbs::kRecordSize)) return "record lock refused";
  char bytes[sbbs::kRecordSize];
  int n = -1;
  if (dos_seek(handle, static_cast<std::int32_t>(at), 0)) n = dos_read(handle, bytes, sizeof bytes);
  std::string why = n < 0 ? "read failed"
                          : sbbs::parse_user_line(
                                std::string_view(bytes, static_cast<std::size_t>(n)), number, line);
  if (!keep_lock || !why.empty()) dos_unlock(handle, at, sbbs::kRecordSize);
  return why;
}

void log_skipped(std::uint32_t number, std::string_view why) {
  log_line("user.tab #" + decimal(number) + " skipped: " + std::string(why));
}

// Reads user n alone; false (with a log line) when the record is not sound.
bool read_line(std::uint32_t number, sbbs::UserLine& line) {
  const int handle = dos_open(settings().user_tab, 0);
  if (handle < 0) return false;
  const std::string why = read_line_on(handle, number, line, false);
  dos_close(handle);
  if (!why.empty()) log_skipped(number, why);
  return why.empty();
}

// Sets the flag of this node's record in node.dab that makes Synchronet read its user's
// record again at its next key wait, under the lock of that record's 15 bytes.
void flag_user_data_changed() {
  const SyncSettings& s = settings();
  if (!file_exists(s.node_dab)) {
    log_line("node.dab not found: node " + decimal(s.node) + " keeps the old level");
    return;
  }
  const int handle = dos_open(s.node_dab, 2);
  if (handle < 0) return;
  const std::uint32_t at = (s.node - 1) * sbbs::kNodeRecordSize;
  if (dos_lock(handle, at, sbbs::kNodeRecordSize)) {
    std::uint8_t record[sbbs::kNodeRecordSize];
    if (dos_seek(handle, static_cast<std::int32_t>(at), 0) &&
        dos_read(handle, record, sizeof record) == sbbs::kNodeRecordSize) {
      const int m = sbbs::kNodeMiscOffset;
      const auto misc =
          static_cast<std::uint16_t>(record[m] | (record[m + 1] << 8) | sbbs::kNodeUserDataChanged);
      record[m] = static_cast<std::uint8_t>(misc & 0xFF);
      record[m + 1] = static_cast<std::uint8_t>(misc >> 8);
      if (dos_seek(handle, static_cast<std::int32_t>(at + m), 0))
        verified_write(handle, record + m, 2);
      dos_commit(handle);
    } else {
      log_line("node.dab has no record for node " + decimal(s.node));
    }
    dos_unlock(handle, at, sbbs::kNodeRecordSize);
  }
  dos_close(handle);
}

// The name index entry of a deleted user is blanked, as Synchronet's own deletion does.
void blank_name_entry(std::uint32_t number) {
  const SyncSettings& s = settings();
  if (!file_exists(s.name_dat)) return;
  const int handle = dos_open(s.name_dat, 2);
  if (handle < 0) return;
  const std::uint32_t at = (number - 1) * sbbs::kNameRecordSize;
  const std::int32_t length = dos_file_length(handle);
  if (length >= 0 && static_cast<std::uint32_t>(length) >= at + sbbs::kNameRecordSize &&
      dos_seek(handle, static_cast<std::int32_t>(at), 0)) {
    const std::string blank = sbbs::blank_name_record();
    verified_write(handle, blank.data(), static_cast<std::uint16_t>(blank.size()));
    dos_commit(handle);
  }
  dos_close(handle);
}

// Writes the new level (and, when asked, Synchronet's three deletion edits) into user n's
// record: read, checked and rewritten whole under the record's exclusive lock, every other
// field as it was.  False, with a log line, when nothing was written.
bool write_user_fields(std::uint32_t number, int level, bool mark_deleted) {
  const int handle = dos_open(settings().user_tab, 2);
  if (handle < 0) return false;
  sbbs::UserLine line;
  std::string why = read_line_on(handle, number, line, true);
  if (why.empty() && level != line.level && level >= sbbs::kSysopLevel) {
    dos_unlock(handle, record_offset(number), sbbs::kRecordSize);
    why = "level " + decimal(static_cast<std::uint32_t>(level)) + " is a sysop's";
  }
  if (!why.empty()) {
    dos_close(handle);
    log_line("user.tab #" + decimal(number) + " not written: " + why);
    return false;
  }
  const std::string before = line.bytes;
  const bool deleting = mark_deleted && !line.deleted();
  bool ok =
      line.level == level || sbbs::replace_user_field(line, sbbs::field::kLevel,
                                                      decimal(static_cast<std::uint32_t>(level)));
  if (ok && deleting) {
    ok = sbbs::replace_user_field(line, sbbs::field::kMisc,
                                  sbbs::misc_text(line.misc | sbbs::kMiscDeleted));
    // The deletion date is field 64 (3.20d on); an older record keeps it in its TAB padding,
    // where that version never looks.
    const platform::LocalTime t = platform::clock().utc_now();
    if (ok && line.spans.size() > static_cast<std::size_t>(sbbs::field::kDelDate))
      ok = sbbs::replace_user_field(
          line, sbbs::field::kDelDate,
          sbbs::iso_time(t.year, t.month, t.day, t.hour, t.minute, t.second));
  }
  const std::uint32_t at = record_offset(number);
  const bool changed = ok && line.bytes != before;
  if (changed && dos_seek(handle, static_cast<std::int32_t>(at), 0)) {
    verified_write(handle, line.bytes.data(), sbbs::kRecordSize);  // one write of all 1000 bytes
    dos_commit(handle);
  }
  dos_unlock(handle, at, sbbs::kRecordSize);
  dos_close(handle);
  if (!ok) {
    log_line("user.tab #" + decimal(number) + " not written: no room in the record");
    return false;
  }
  if (!changed) return true;
  flag_user_data_changed();
  if (deleting) blank_name_entry(number);
  return true;
}

class SynchronetHost : public Host {
 public:
  HostKind kind() const override { return HostKind::kSynchronet; }
  std::string_view name() const override { return "Synchronet"; }

  void read_settings() override {
    SyncSettings& s = settings();
    s = SyncSettings();
    s.ctrl_dir = with_slash(platform::env_value("SBBSCTRL"));
    const std::string ini_path = in_dir(s.ctrl_dir, "main.ini");
    std::string ini;
    if (!read_whole(ini_path, ini)) open_failed(kSettingsOpenCode);
    auto ini_text = [&](std::string_view section, std::string_view key) {
      return sbbs::ini_value(ini, section, key).value_or("");
    };
    s.data_dir = with_slash(platform::env_value("SBBSDATA"));
    if (s.data_dir.empty()) {
      const std::string data = ini_text("dir", "data");
      s.data_dir = resolved(s.ctrl_dir, data.empty() ? "../data/" : data);
    }
    const std::string logs = ini_text("dir", "logs");
    s.logs_dir = logs.empty() ? s.data_dir : resolved(s.ctrl_dir, logs);
    s.node_dir = session().system_dir.str();
    if (s.node_dir.empty()) s.node_dir = platform::env_value("SBBSNODE");
    s.user_tab = in_dir(s.data_dir, "user/user.tab");
    s.name_dat = in_dir(s.data_dir, "user/name.dat");
    s.node_dab = in_dir(s.ctrl_dir, "node.dab");
    std::uint32_t v = 0;
    if (number_of(platform::env_value("SBBSNNUM"), v) && v > 0)
      s.node = v;
    else if (caller_info().main[111] != 0)  // the node number byte Synchronet writes
      s.node = caller_info().main[111];
    if (number_of(ini_text("newuser", "level"), v)) s.new_user_level = static_cast<int>(v);

    BoardConfig& b = board_config();
    b.version_line = "Synchronet";
    b.board_name = ini_text("", "name");
    b.sysop_name = ini_text("", "operator");
    b.users_path = s.user_tab;
    b.caller_log_path = in_dir(s.logs_dir, "logs/porchlight.log");
    b.comm_port = 1;  // the line Synchronet hands over: standard I/O or PORCHLIGHT_COM1=fd:%h
    b.allow_all_chars = true;  // callers' names and words are CP437
    b.keyboard_timeout_minutes = kKeyboardTimeoutMinutes;
    b.multi_node = true;
    b.node_id = decimal(s.node);
    b.enforce_expiration = false;
    b.event_active = false;  // Synchronet runs its own events
    b.seven_bit_mode = caller_info().main[caller_offset::kGraphics] == '7';
    b.texts_read = true;
    set_line_rules();
  }

  // Synchronet takes telnet out of the caller's bytes and converts the door's CP437 for a
  // UTF-8 terminal itself, passes such a terminal's keys on raw, in standard I/O mode hands
  // byte 255 to a telnet caller unescaped, and shows that mode's caller what the door writes
  // to standard error.
  void set_line_rules() override {
    platform::LineRules& rules = platform::line_rules();
    rules.telnet_on_tcp = false;
    rules.utf8_typing = true;
    rules.no_255_off_socket = true;
    rules.standard_error_to_caller = true;
  }

  // Synchronet's time fields are not PCBoard's: offset 54 holds minus the minutes used today
  // (this call's included) where PCBoard keeps an adjustment to the time allowed, so taken as
  // they are the call's minutes would count twice.  Its minutes left (offset 109) are the
  // figure it enforces: the adjustment is set so the door's time left starts from there.
  void read_caller() override {
    read_caller_info(true);
    CallerInfo& info = caller_info();
    // Synchronet writes 'Y' at offset 11 for every terminal but plain ASCII, ANSI or not: its
    // ANSI flag is offset 128 (binary 1 from v3.20, the digit '1' before).
    const std::uint8_t ansi = info.main[kAnsiOffset];
    session().graphics_on = ansi == 1 || ansi == '1';
    info.main[caller_offset::kGraphics] = session().graphics_on ? 'Y' : 'N';
    info.put_i16(caller_offset::kConfAddTime, 0);
    info.put_i16(caller_offset::kCreditMinutes, 0);
    info.put_i16(caller_offset::kTimeAdjust, 0);
    const std::int16_t left = info.get_i16(caller_offset::kMinutesLeft);
    const auto adjust = static_cast<std::int16_t>(left - info.get_i16(caller_offset::kTimeAllowed) +
                                                  minutes_used());
    info.put_i16(caller_offset::kTimeAdjust, adjust);
  }

  // PCBOARD.SYS is never read back by Synchronet: the call is ended by hangup.now instead.
  void write_caller() override {
    const SessionState& ses = session();
    if (ses.local_mode || !ses.logoff_pending) return;
    const int handle = dos_create(in_dir(settings().node_dir, "hangup.now"));
    if (handle >= 0) dos_close(handle);
  }

  void load_caller() override {
    SyncSettings& s = settings();
    SessionState& ses = session();
    const std::uint16_t number = caller_info().get_u16(caller_offset::kRecordNumber);
    ses.caller_name = caller_info().field(caller_offset::kFullName, 25);
    console::trim_right(ses.caller_name);
    sbbs::UserLine line;
    if (!read_line(number, line))
      fatal_error("Can't read user " + decimal(number) + " in " + s.user_tab);
    // The drop file names the caller by his real name when the door is set up to use them.
    const std::string real(line.field(sbbs::field::kRealName).substr(0, 25));
    const std::string alias(line.field(sbbs::field::kAlias).substr(0, 25));
    s.real_names = !real.empty() && platform::equal_without_case(ses.caller_name.view(), real) &&
                   !platform::equal_without_case(ses.caller_name.view(), alias);
    UserRecord& record = caller_record();
    record = image_of(line, s.real_names);
    caller_record_as_read() = record;
    ses.caller_security = record.bytes[user_offset::kSecurity];
    ses.current_conference = 0;
    console::console_state().page_length = record.bytes[user_offset::kPageLength];
    if (!s.started) {
      s.started = true;
      log_line("@SYSDATE@ (@SYSTIME@) ($NODE$) $NAME$ on Synchronet");
    }
  }

  void save_caller() override {
    charge_time();
    const std::uint16_t number = caller_info().get_u16(caller_offset::kRecordNumber);
    UserRecord& ours = caller_record();
    UserRecord& as_read = caller_record_as_read();
    const bool level_changed =
        ours.bytes[user_offset::kSecurity] != as_read.bytes[user_offset::kSecurity];
    const bool delete_changed =
        ours.bytes[user_offset::kDeleteFlag] != as_read.bytes[user_offset::kDeleteFlag];
    if (!level_changed && !delete_changed) return;
    sbbs::UserLine line;
    if (!read_line(number, line)) return;
    const int level = level_changed ? ours.bytes[user_offset::kSecurity] : line.level;
    write_user_fields(number, level, ours.bytes[user_offset::kDeleteFlag] == 'Y');
    as_read = ours;
  }

  std::uint32_t user_count() override {
    const int handle = dos_open(settings().user_tab, 0);
    if (handle < 0) return 0;
    const std::int32_t length = dos_file_length(handle);
    dos_close(handle);
    return length < 0 ? 0 : static_cast<std::uint32_t>(length) / sbbs::kRecordSize;
  }

  bool read_user(std::uint32_t number, UserRecord& record) override {
    sbbs::UserLine line;
    if (!read_line(number, line)) return false;
    record = image_of(line, settings().real_names);
    return true;
  }

  void new_users(std::uint8_t level, const std::function<bool(const NewUser&)>& visit) override {
    const int handle = dos_open(settings().user_tab, 0);
    if (handle < 0) return;
    const std::int32_t length = dos_file_length(handle);
    // A partial record at the end is looked at too, to be logged as truncated.
    const std::uint32_t count =
        length <= 0
            ? 0
            : (static_cast<std::uint32_t>(length) + sbbs::kRecordSize - 1) / sbbs::kRecordSize;
    sbbs::UserLine line;
    for (std::uint32_t number = 1; number <= count; ++number) {
      const std::string why = read_line_on(handle, number, line, false);
      if (!why.empty()) {
        log_skipped(number, why);
        continue;
      }
      if (line.deleted() || line.inactive() || line.level != level) continue;
      const UserRecord r = image_of(line, settings().real_names);
      NewUser user;
      user.number = number;
      user.name = shown_name(line);
      user.city = line.field(sbbs::field::kLocation).substr(0, 24);
      user.times_on = r.get_u16(user_offset::kTimesOn);
      if (!visit(user)) break;
    }
    dos_close(handle);
  }

  // A deleted user's name is free for a new account: only users still on the board count.
  std::uint32_t user_named(std::string_view name) override {
    const int handle = dos_open(settings().user_tab, 0);
    if (handle < 0) return 0;
    const std::int32_t length = dos_file_length(handle);
    const std::uint32_t count =
        length <= 0 ? 0 : static_cast<std::uint32_t>(length) / sbbs::kRecordSize;
    std::uint32_t found = 0;
    sbbs::UserLine line;
    for (std::uint32_t number = 1; number <= count && found == 0; ++number) {
      if (!read_line_on(handle, number, line, false).empty() || line.deleted()) continue;
      if (shown_name(line) == name) found = number;
    }
    dos_close(handle);
    return found;
  }

  bool write_verdict(std::uint32_t number, const UserRecord& record) override {
    return write_user_fields(number, record.bytes[user_offset::kSecurity],
                             record.bytes[user_offset::kDeleteFlag] == 'Y');
  }

  bool check_setup(const SetupLevels& levels, std::vector<HostFinding>& out) override {
    auto add = [&](int verdict, std::string text) {
      out.push_back(HostFinding{verdict, std::move(text)});
    };
    const std::string ctrl = with_slash(platform::env_value("SBBSCTRL"));
    if (ctrl.empty()) {
      add(2,
          "Synchronet: SBBSCTRL is not set (Synchronet sets it for its doors; set it to the "
          "ctrl directory to check by hand)");
      return true;
    }
    const std::string ini_path = in_dir(ctrl, "main.ini");
    if (!file_exists(ini_path)) {
      add(2, "Synchronet settings " + ini_path + ": not found");
      return true;
    }
    read_settings();
    const SyncSettings& s = settings();
    add(0, "Synchronet settings " + ini_path + ": new users get level " +
               decimal(static_cast<std::uint32_t>(s.new_user_level)) + ", node " + decimal(s.node));
    const int handle = dos_open(s.user_tab, 0);
    if (handle < 0) {
      add(2, "user base " + s.user_tab + ": cannot be opened for reading");
    } else {
      const std::int32_t length = dos_file_length(handle);
      dos_close(handle);
      add(0, "user base " + s.user_tab + ": " +
                 decimal(static_cast<std::uint32_t>(length < 0 ? 0 : length) / sbbs::kRecordSize) +
                 " records");
      if (length % sbbs::kRecordSize != 0)
        add(1, "user base " + s.user_tab + ": its length is no whole number of 1000-byte records");
      const int writable = dos_open(s.user_tab, 2);
      if (writable < 0)
        add(2, "user base " + s.user_tab + ": cannot be opened for writing: no verdict can land");
      else
        dos_close(writable);
    }
    for (const std::string& path : {s.node_dab, s.name_dat}) {
      const int h = file_exists(path) ? dos_open(path, 2) : -1;
      if (h >= 0) {
        dos_close(h);
        add(0, path + ": opened for reading and writing");
      } else {
        add(1, path + ": not found or not writable: " +
                   (path == s.node_dab ? "a node keeps a caller's old level until he logs off"
                                       : "a deleted user keeps his name index entry"));
      }
    }
    if (levels.new_user >= 0 && levels.new_user != s.new_user_level)
      add(1, "new users are at level " + decimal(static_cast<std::uint32_t>(levels.new_user)) +
                 " in the door's configuration but Synchronet gives them " +
                 decimal(static_cast<std::uint32_t>(s.new_user_level)) + " ([newuser] level)");
    auto sysop_level = [&](std::string_view what, int level) {
      if (level >= sbbs::kSysopLevel)
        add(2, std::string(what) + " " + decimal(static_cast<std::uint32_t>(level)) +
                   ": Synchronet keeps levels 90 and up for sysops; the door never writes one");
    };
    if (levels.votes_decide) {
      sysop_level("accepted level", levels.accepted);
      sysop_level("denied level", levels.denied);
    }
    if (levels.ask_donation) sysop_level("donation level", levels.donation);
    if (levels.fills_in_form) sysop_level("new-user level", levels.new_user);
    const std::string caller_file = in_dir(s.node_dir, "PCBOARD.SYS");
    if (!file_exists(caller_file))
      add(1,
          "caller file " + caller_file +
              ": not there; Synchronet writes it for each call when the drop file is PCBOARD.SYS");
    add(0, "caller log: the door's own, " + board_config().caller_log_path);
    return true;
  }
};

}  // namespace

Host& synchronet_host() {
  static SynchronetHost host;
  return host;
}

}  // namespace board
