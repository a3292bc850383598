#include <spawn.h>

#include "platform/child_descriptors_posix.h"

namespace nerb::platform::native {

void keep_only_standard_descriptors(posix_spawn_file_actions_t& actions, short&,
                                    const std::array<bool, 3>&) {
  // Runs after the standard streams are in place, so their sources go too.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

void prepare_descriptors_for_children() {}

}  // namespace nerb::platform::native
