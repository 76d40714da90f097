// The platform accessors: each returns the implementation a test installed, or the host's.
// Owns the table of installed implementations.
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/posix/host.h"

namespace platform {

namespace {

// Each accessor looks in one shared table at every call and falls back to the host's object while
// its entry is null. A setter stores the bare pointer, so the change shows at the next call, null
// brings the host back, and the installed object must outlive its stay here.
struct Installed {
  Clock* clock = nullptr;
  Environment* environment = nullptr;
  Memory* memory = nullptr;
  Files* files = nullptr;
};

Installed& installed() {
  // Built at the first call, so accessors work even during static initialisation.
  static Installed table;
  return table;
}

}  // namespace

Clock& clock() { return installed().clock ? *installed().clock : host_clock(); }
void set_clock(Clock* c) { installed().clock = c; }

Environment& environment() {
  return installed().environment ? *installed().environment : host_environment();
}
void set_environment(Environment* e) { installed().environment = e; }

std::string env_value(std::string_view name) {
  auto value = environment().get(name);
  // An unset variable and an empty one look the same here.
  return value ? *value : std::string();
}

Memory& memory() { return installed().memory ? *installed().memory : host_memory(); }
void set_memory(Memory* m) { installed().memory = m; }

Files& files() { return installed().files ? *installed().files : host_files(); }
void set_files(Files* f) { installed().files = f; }

}  // namespace platform
