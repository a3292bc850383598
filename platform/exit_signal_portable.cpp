// No portable POSIX call gives a child's exit as a descriptor: a thread watches it instead.
#include "platform/exit_signal.h"

namespace nerb::platform::native {

Handle exit_signal(Process&) noexcept {
  return Handle();
}

}  // namespace nerb::platform::native
