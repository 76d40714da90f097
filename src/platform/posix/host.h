// The host implementations behind the platform accessors (platform.cpp installs them when
// nothing else is installed).  Declarations only: no operating-system headers here.
#pragma once

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace platform {

Clock& host_clock();
Environment& host_environment();
Memory& host_memory();
Files& host_files();

// Free conventional memory the host budget starts with, in bytes: what a 640 KB machine has
// left beside DOS and the door itself.
constexpr std::uint32_t kHostMemoryBudget = 600u * 1024u;

}  // namespace platform
