// An environment for tests: a map of variables that starts empty.  ScopedFakeEnvironment
// installs one for a scope.
#pragma once

#include <map>
#include <string>

#include "platform/environment.h"

namespace platform {

// Answers variable lookups from a map the object owns, so the real environment does not show
// through.
class FakeEnvironment : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) override {
    auto it = vars_.find(std::string(name));
    // A variable set to an empty string is still found; only a missing one gives nullopt.
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }
  void set(std::string_view name, std::string_view value) {
    vars_[std::string(name)] = std::string(value);
  }
  void unset(std::string_view name) { vars_.erase(std::string(name)); }
  void clear() { vars_.clear(); }

 private:
  std::map<std::string, std::string> vars_;
};

class ScopedFakeEnvironment : public FakeEnvironment {
 public:
  // previous_ is taken before the body installs this object, so nested scopes must end in reverse
  // order.
  ScopedFakeEnvironment() : previous_(&environment()) { set_environment(this); }
  ~ScopedFakeEnvironment() override { set_environment(previous_); }
  ScopedFakeEnvironment(const ScopedFakeEnvironment&) = delete;
  ScopedFakeEnvironment& operator=(const ScopedFakeEnvironment&) = delete;

 private:
  Environment* previous_;
};

}  // namespace platform
