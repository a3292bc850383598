// A POSIX child as the platform layer holds it. Internal to the platform layer.
#pragma once

#include <sys/types.h>

#include <mutex>

#include "platform/spawn.h"

namespace nerb::platform::native {

struct Process {
  pid_t pid = -1;
};

}  // namespace nerb::platform::native

namespace nerb::platform::native {

// Process-wide set-up, once, before the first pipe or child: descriptors 0-2 open (on the
// null device where they were closed), and a broken pipe an error instead of a signal.
void ensure_prepared();

}  // namespace nerb::platform::native

namespace nerb::platform::native {

// Held while a child is started and handed to its handle, and while the handle lets go of
// it: a collector of ended orphans (scope_hold_linux.cpp) never reaps a child that a handle
// owns. Where the suite collects no orphans these hold nothing.
std::unique_lock<std::mutex> lock_child_ownership();
void own_child(pid_t pid);
void disown_child(pid_t pid);

}  // namespace nerb::platform::native
