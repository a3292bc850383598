// A POSIX child as the platform layer holds it. Internal to the platform layer.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <vector>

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

namespace nerb::platform::native {

// The process groups a POSIX scope hold signals, one led by each of its children. A child let
// go of is collected, but its group stays among them until nothing is left in it: until then
// no other process can take its id.
struct HeldGroups {
  std::vector<pid_t> leaders;  // every group still signalled
  std::vector<pid_t> let_go;   // of those, the ones whose leader was collected

  // Lets go of `process` (collected if it has ended and nothing else holds it) and forgets
  // every group let go of that is empty by now.
  void let_go_of(std::shared_ptr<Process> process) noexcept;
  // Whether no group is signalled any more once those found empty are forgotten.
  bool all_empty() noexcept;
};

}  // namespace nerb::platform::native
