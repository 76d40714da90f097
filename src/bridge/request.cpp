// Request-file names and their parameter lines.
#include "bridge/request.h"

#include "platform/ascii.h"

namespace bridge {

int request_node(std::string_view name) {
  constexpr std::string_view kPrefix = "door.";
  // At most three digits may follow the prefix, so the sum below stays within 999 and cannot
  // overflow.
  if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 3) return 0;
  if (!platform::equal_without_case(name.substr(0, kPrefix.size()), kPrefix)) return 0;
  int node = 0;
  for (char c : name.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return 0;
    node = node * 10 + (c - '0');
  }
  // Leading zeros are dropped, so DOOR.1 and DOOR.001 both give 1; DOOR.0 gives the same 0 as a
  // name that is no request.
  return node;
}

bool request_parameters(std::string_view text, std::vector<std::string>& params,
                        std::string& error) {
  // Cleared before the length check, so a refused line leaves no words from an earlier call.
  params.clear();
  const std::size_t end = text.find_first_of("\r\n\x1a");  // DOS may end a file with Ctrl-Z
  const std::string_view line = text.substr(0, end);
  if (line.size() > kMaxParameterLine) {
    error = "parameter line longer than " + std::to_string(kMaxParameterLine) + " characters";
    return false;
  }
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) params.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  // The last word has no blank after it to push it.
  if (!word.empty()) params.push_back(word);
  return true;
}

}  // namespace bridge
