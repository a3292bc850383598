#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>

#include "platform/child_descriptors_posix.h"

namespace nerb::platform::native {

void keep_only_standard_descriptors(posix_spawn_file_actions_t&, short&,
                                    const std::array<bool, 3>&) {}

void prepare_descriptors_for_children() {
  // What the suite was given beyond 0-2 is no child's business. Its own descriptors are all
  // born close-on-exec, so only these need marking, once.
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  const int last = static_cast<int>(std::clamp(open_max, 256L, 65536L));
  for (int fd = 3; fd < last; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace nerb::platform::native
