// The settings text reader over the board's PCBOARD.DAT and over the door's voting
// configuration: any file read as each (a file the reader rejects ends in the fatal path,
// which the target survives).
#include "board/board_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::fresh_session(false);
  const std::string file = fuzz::as_text(data + 1, size - 1);
  platform::FakeFiles& files = fuzz::fakes().files;
  if (data[0] & 1) {
    files.write_file("PCBOARD.DAT", file);
    board::session().system_dir = files.dir();
    fuzz::surviving_the_end([] { board::read_board_config(); });
  } else {
    files.write_file("PORCHLT.CNF", file);
    board::session().config_path = "PORCHLT.CNF";
    fuzz::surviving_the_end([] { voting::read_voting_config(); });
  }
  line::reset_text_reader();
  return 0;
}
