// Processes for tests: this process's id is a number the test chooses, and the ids the test
// names are the processes still running; every other id is gone.
#pragma once

#include <set>

#include "platform/process.h"

namespace platform {

class FakeProcesses : public Processes {
 public:
  int own_id() override { return own; }
  bool running(int id) override { return id == own || others.count(id) > 0; }

  int own = 4242;
  std::set<int> others;
};

// Installs itself for its lifetime; the one that was there before comes back after.
class ScopedFakeProcesses : public FakeProcesses {
 public:
  ScopedFakeProcesses() : previous_(&processes()) { set_processes(this); }
  ~ScopedFakeProcesses() override { set_processes(previous_); }
  ScopedFakeProcesses(const ScopedFakeProcesses&) = delete;
  ScopedFakeProcesses& operator=(const ScopedFakeProcesses&) = delete;

 private:
  Processes* previous_;
};

}  // namespace platform
