// Pipes and wakes born close-on-exec, with Linux's own calls.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/pipes.h"
#include "platform/spawn_gate.h"
#include "platform/throw_os.h"

namespace nerb::platform::native {

// Every descriptor the suite opens is close-on-exec, so a child started for one check never
// holds another check's pipes open.
Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_acquire("could not create a pipe", errno);
  return Pipe{Handle(fds[0]), Handle(fds[1])};
}

Wake make_wake() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw_acquire("could not create an event", errno);
  return Wake{Handle(fd), Handle()};
}

void raise_wake(const Wake& wake) noexcept {
  const std::uint64_t one = 1;
  // Never read, so it stays readable; a full counter is raised already.
  [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(wake.watch.get()), &one, sizeof(one));
}

// Nothing is ever made without close-on-exec: neither lock holds anything.
std::shared_lock<std::shared_mutex> gate_for_making_descriptors() {
  return {};
}

std::unique_lock<std::shared_mutex> gate_for_starting_a_child() {
  return {};
}

}  // namespace nerb::platform::native
