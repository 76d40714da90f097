// PCBOARD.SYS and USERS: any caller file read (with its logged-in check) and written back;
// any USERS file with the caller's record loaded and saved, and the roster built from it
// and listed.
#include "board/caller_info.h"
#include "board/user_record.h"
#include "fuzz_support.h"
#include "voting/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  fuzz::fresh_session((data[0] & 1) != 0, "\r");
  platform::FakeFiles& files = fuzz::fakes().files;
  const std::string rest = fuzz::as_text(data + 3, size - 3);
  board::session().pcboard_sys_path = "PCBOARD.SYS";
  board::session().door_bat_path = "$DOOR.BAT";
  board::board_config().users_path = "USERS";
  if (data[0] & 2) {
    files.write_file("PCBOARD.SYS", rest);
    fuzz::surviving_the_end([] {
      board::read_caller_info();
      board::write_caller_info();
    });
    return 0;
  }
  files.write_file("USERS", rest);
  const std::uint16_t number = static_cast<std::uint16_t>(data[1] | data[2] << 8);
  board::caller_info().put_u16(board::caller_offset::kRecordNumber, number);
  voting::voting_config().new_user_level = data[0] >> 2;
  fuzz::surviving_the_end([] {
    board::load_caller_record();
    voting::build_roster();
    if (voting::roster_nonempty()) voting::show_roster();
    voting::discard_roster();
    board::save_caller_record();
  });
  return 0;
}
