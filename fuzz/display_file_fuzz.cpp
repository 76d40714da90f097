// The display-file reader: any file shown in each mode (ordinary, logoff, help, result,
// caller text), with the caller's keys for the help topics and more prompts taken from the
// input as well.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const int kModes[] = {console::kDisplayOrdinary, console::kDisplayLogoff,
                               console::kDisplayHelp, console::kDisplayResult,
                               console::kDisplayCallerText};
  const int mode = kModes[data[0] % 5];
  const std::size_t keys_length = std::min<std::size_t>(data[1] % 16, size - 2);
  const std::string keys = fuzz::as_text(data + 2, keys_length);
  fuzz::fresh_session((data[0] & 8) != 0, keys);
  if (data[0] & 16) console::console_state().line_counter = 1;  // more prompts on
  console::console_state().page_length = 23;
  fuzz::fakes().files.write_file("SHOWN.M",
                                 fuzz::as_text(data + 2 + keys_length, size - 2 - keys_length));
  fuzz::surviving_the_end([&] { console::display_file_mode("SHOWN.M", mode); });
  return 0;
}
