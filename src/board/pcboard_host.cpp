// The PCBoard host: PCBOARD.SYS, the USERS file, PCBOARD.DAT and PCBoard's caller log, read
// and written by the board modules exactly as a PCBoard door always has.
#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/dos_files.h"
#include "board/host.h"
#include "board/record_scanner.h"
#include "board/user_record.h"
#include "console/strings.h"

namespace board {

namespace {

class PcboardHost : public Host {
 public:
  HostKind kind() const override { return HostKind::kPcboard; }
  std::string_view name() const override { return "PCBoard"; }

  void set_line_rules() override {}  // PCBoard hands the line over as it is
  void read_settings() override { read_board_config(); }
  void read_caller() override { read_caller_info(); }
  void write_caller() override { write_caller_info(); }
  void load_caller() override { load_caller_record(); }
  void save_caller() override { save_caller_record(); }

  std::uint32_t user_count() override {
    const int handle = dos_open(board_config().users_path, 0);
    if (handle < 0) return 0;
    const std::int32_t length = dos_file_length(handle);
    dos_close(handle);
    return length < 0 ? 0 : static_cast<std::uint32_t>(length) / UserRecord::kSize;
  }

  bool read_user(std::uint32_t number, UserRecord& record) override {
    read_user_record(static_cast<std::uint16_t>(number), record);
    return true;
  }

  // Ten 400-byte records per DOS read, in file order.
  void new_users(std::uint8_t level, const std::function<bool(const NewUser&)>& visit) override {
    RecordScanner scanner;
    scanner_open(scanner, board_config().users_path, 10, UserRecord::kSize);
    UserRecord record;
    while (!scanner_at_end()) {
      const auto number = static_cast<std::uint16_t>(scanner_position(scanner) + 1);
      if (!scanner_next(scanner, record.bytes)) break;
      if (record.bytes[user_offset::kSecurity] != level) continue;
      NewUser user;
      user.number = number;
      user.name = record.field(user_offset::kName, 25);
      user.city = record.field(user_offset::kCity, 24);
      while (!user.name.empty() && user.name.back() == ' ') user.name.pop_back();
      while (!user.city.empty() && user.city.back() == ' ') user.city.pop_back();
      user.times_on = record.get_u16(user_offset::kTimesOn);
      if (!visit(user)) break;
    }
    scanner_close(scanner);
  }

  // Kept apart from any scan in progress: the scanner's end flag is the one the roster's
  // walk tests.
  std::uint32_t user_named(std::string_view name) override {
    const bool at_end = scanner_at_end();
    std::uint16_t found = 0;
    RecordScanner scanner;
    scanner_open(scanner, board_config().users_path, 10, UserRecord::kSize);
    UserRecord record;
    while (found == 0) {
      const auto number = static_cast<std::uint16_t>(scanner_position(scanner) + 1);
      if (!scanner_next(scanner, record.bytes)) break;
      console::PString<25> candidate = record.field(user_offset::kName, 25);
      console::trim_right(candidate);
      if (candidate == name) found = number;
    }
    scanner_close(scanner);
    record_scanner_state().scanner_at_end = at_end;
    return found;
  }

  bool write_verdict(std::uint32_t number, const UserRecord& record) override {
    write_user_record(static_cast<std::uint16_t>(number), record);
    return true;
  }

  bool check_setup(const SetupLevels&, std::vector<HostFinding>&) override { return false; }
};

}  // namespace

Host& pcboard_host() {
  static PcboardHost host;
  return host;
}

}  // namespace board
