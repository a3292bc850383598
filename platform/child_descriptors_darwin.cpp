#include <spawn.h>

#include "platform/child_descriptors_posix.h"

namespace nerb::platform::native {

void keep_only_standard_descriptors(posix_spawn_file_actions_t& actions, short& flags,
                                    const std::array<bool, 3>& given) {
  // Every descriptor is closed but those the actions name: a standard one the suite passes
  // on as it is has to be named.
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  for (int fd = 0; fd < 3; ++fd) {
    if (!given[fd]) ::posix_spawn_file_actions_addinherit_np(&actions, fd);
  }
}

void prepare_descriptors_for_children() {}

}  // namespace nerb::platform::native
