// Without a way to list a group's members, the suite's parent alone is looked at: the usual
// case, a shell that started the suite as a job of its own, is told right; in a group shared
// with its parent, a stop is tried and the system discards it where it cannot stick.
#include <unistd.h>

#include "platform/job_control_posix.h"

namespace nerb::platform::native {

bool own_group_is_orphaned() noexcept {
  const pid_t parent = ::getppid();
  if (::getpgid(parent) == ::getpgrp()) return false;
  return ::getsid(parent) != ::getsid(0);
}

}  // namespace nerb::platform::native
