// A child's exit as a kqueue that watches for it: the queue itself can be polled, and is
// readable once the exit has been posted to it.
#include <fcntl.h>
#include <sys/event.h>
#include <unistd.h>

#include "platform/exit_signal.h"
#include "platform/spawn_gate.h"
#include "platform/spawn_posix.h"

namespace nerb::platform::native {

Handle exit_signal(Process& process) noexcept {
  // Close-on-exec before any child can start.
  const auto held = gate_for_making_descriptors();
  Handle queue(::kqueue());
  if (!queue.valid()) return Handle();
  const int fd = static_cast<int>(queue.get());
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  struct kevent watch;
  EV_SET(&watch, process.pid, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
  // A child that has exited already cannot be watched (ESRCH): the thread's wait sees it.
  if (::kevent(fd, &watch, 1, nullptr, 0, nullptr) != 0) return Handle();
  return queue;
}

}  // namespace nerb::platform::native
