// The process environment as the door reads it (RETRY_COUNT, PRODEBUG, COMSPEC, ...).
// The real environment is the default; tests install a platform::FakeEnvironment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or nothing when it is not set.
  virtual std::optional<std::string> get(std::string_view name) = 0;
};

Environment& environment();
void set_environment(Environment* e);  // nullptr: the real environment

// Convenience: the value, or "" when unset.
std::string env_value(std::string_view name);

}  // namespace platform
