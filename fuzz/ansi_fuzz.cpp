// The local screen's ANSI interpreter: any bytes, split into writes at the input's own
// chosen points (a sequence split across two writes must resume where it stopped).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::fakes().video.passed_through.clear();
  line::reset_local_screen();
  // The first byte chooses where the text is cut into writes.
  const std::size_t step = size == 0 ? 1 : data[0] % 17 + 1;
  const std::string text = fuzz::as_text(data, size);
  for (std::size_t at = size == 0 ? 0 : 1; at < text.size(); at += step)
    line::ansi_screen_filter(std::string_view(text).substr(at, step));
  return 0;
}
