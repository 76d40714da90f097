// The line editor's keys: the sysop's terminal bytes through the key decoder (escape
// sequences, UTF-8, a sequence cut short), and the caller's keys through the line editor and
// the command line, with and without echo.
#include "fuzz_support.h"
#include "platform/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string keys = fuzz::as_text(data + 1, size - 1);

  platform::KeyDecoder decoder;
  for (char c : keys) {
    decoder.feed(static_cast<std::uint8_t>(c));
    if (static_cast<std::uint8_t>(c) == 0x1b && (data[0] & 1)) decoder.expire();
    while (decoder.has_key()) decoder.take_key();
  }
  decoder.expire();
  while (decoder.has_key()) decoder.take_key();

  fuzz::fresh_session((data[0] & 2) != 0, keys);
  fuzz::surviving_the_end([&] {
    console::Text text;
    console::edit_line(text, static_cast<std::uint8_t>(data[0] % 80 + 1), (data[0] & 4) != 0,
                       (data[0] & 8) != 0);
    console::get_command();
    for (int i = 0; i < 200 && !console::console_state().command_buffer.empty(); ++i)
      console::next_command_word();
  });
  return 0;
}
