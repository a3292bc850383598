// A Windows child as the platform layer holds it. Windows builds only; internal to the
// platform layer.
#pragma once

#include "platform/handle_win32.h"
#include "platform/spawn.h"

namespace nerb::platform::native {

struct Process {
  Handle process;
  DWORD pid = 0;
  Handle job;  // the child's own, nested in its scope's; none when it has none
};

}  // namespace nerb::platform::native
