// Looking at an exit signal alone: once the pipes are done, or without a drain.
#include <poll.h>

#include <cerrno>

#include "platform/exit_signal.h"

namespace nerb::platform::native {

bool exit_signalled(const Handle& signal, bool block) noexcept {
  pollfd fd{static_cast<int>(signal.get()), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&fd, 1, block ? -1 : 0);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

}  // namespace nerb::platform::native
