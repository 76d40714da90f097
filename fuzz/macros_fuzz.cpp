// Macro substitution with colour codes, and the colour codes alone (the caller-text path):
// any text, with and without graphics; the action macros find a line that ends.
#include "console/macros.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::fresh_session((data[0] & 1) != 0, "\r\r\r");
  board::session().system_dir = "C:\\PCB";
  board::board_config().board_name = "The Fuzz BBS";
  console::console_state().param3 = "value $3$ @X1F";
  const std::string text = fuzz::as_text(data + 1, size - 1);
  fuzz::surviving_the_end([&] {
    console::Text a(text);
    console::expand_macros(a);
    console::Text b(text);
    console::expand_colour_codes(b);
  });
  return 0;
}
