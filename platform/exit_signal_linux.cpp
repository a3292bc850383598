// A child's exit as a pidfd: readable once the child has exited, reaped or not. Born
// close-on-exec, so no child inherits it.
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/exit_signal.h"
#include "platform/spawn_posix.h"

namespace nerb::platform::native {

Handle exit_signal(Process& process) noexcept {
#ifdef SYS_pidfd_open
  // ENOSYS before Linux 5.3, EPERM under a filter that forbids it: no signal then.
  const long fd = ::syscall(SYS_pidfd_open, process.pid, 0);
  if (fd >= 0) return Handle(fd);
#else
  (void)process;
#endif
  return Handle();
}

}  // namespace nerb::platform::native
