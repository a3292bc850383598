// A POSIX child as the platform layer holds it. Internal to the platform layer.
#pragma once

#include <sys/types.h>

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
