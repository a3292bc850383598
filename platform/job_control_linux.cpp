#include <unistd.h>

#include "platform/job_control_posix.h"
#include "platform/proc_table_linux.h"

namespace nerb::platform::native {
namespace {

// A parent in another group of the same session keeps a group from being orphaned.
bool keeps_group(pid_t parent, pid_t group, pid_t session) {
  return parent > 0 && ::getpgid(parent) != group && ::getsid(parent) == session;
}

}  // namespace

bool own_group_is_orphaned() noexcept {
  const pid_t group = ::getpgrp();
  const pid_t session = ::getsid(0);
  try {
    bool looked = false;  // the suite itself is always among the members /proc lists
    for (const pid_t member : proc::members_of_groups({group})) {
      const auto info = proc::info(member);
      if (!info) continue;
      looked = looked || member == ::getpid();
      if (keeps_group(info->parent, group, session)) return false;
    }
    if (looked) return true;
  } catch (...) {
    // Out of memory for the look: the suite's own parent tells, as on other systems.
  }
  return !keeps_group(::getppid(), group, session);
}

}  // namespace nerb::platform::native
