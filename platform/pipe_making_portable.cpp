// Pipes and wakes with POSIX calls alone: pipe() and then close-on-exec, with no child
// started in between (spawn_gate.h); the wake is a self-pipe.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pipes.h"
#include "platform/spawn_gate.h"
#include "platform/throw_os.h"

namespace nerb::platform::native {
namespace {

std::shared_mutex& gate() {
  static std::shared_mutex mutex;
  return mutex;
}

// A pipe both of whose ends are close-on-exec, and with `nonblocking`, non-blocking too.
Pipe portable_pipe(const char* what, bool nonblocking) {
  const auto held = gate_for_making_descriptors();
  int fds[2];
  if (::pipe(fds) != 0) throw_acquire(what, errno);
  Pipe pipe{Handle(fds[0]), Handle(fds[1])};
  for (const int fd : fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) throw_os(what, errno);
    if (nonblocking && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
      throw_os(what, errno);
    }
  }
  return pipe;
}

}  // namespace

std::shared_lock<std::shared_mutex> gate_for_making_descriptors() {
  return std::shared_lock(gate());
}

std::unique_lock<std::shared_mutex> gate_for_starting_a_child() {
  return std::unique_lock(gate());
}

// Every descriptor the suite opens is close-on-exec, so a child started for one check never
// holds another check's pipes open.
Pipe make_pipe() {
  return portable_pipe("could not create a pipe", false);
}

Wake make_wake() {
  Pipe pipe = portable_pipe("could not create an event", true);
  return Wake{std::move(pipe.read), std::move(pipe.write)};
}

void raise_wake(const Wake& wake) noexcept {
  const char one = 1;
  // Never read, so it stays readable; a full pipe is raised already.
  [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(wake.raise.get()), &one, 1);
}

}  // namespace nerb::platform::native
