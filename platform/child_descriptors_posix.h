// A child keeps descriptors 0-2 and nothing else, whatever the suite inherited from its own
// parent (a CI log pipe, say) or holds open. Internal to the POSIX platform code; one of
// child_descriptors_closefrom.cpp (the C library closes the rest in the child),
// child_descriptors_darwin.cpp (POSIX_SPAWN_CLOEXEC_DEFAULT) or
// child_descriptors_portable.cpp (what the suite inherited is made close-on-exec at its start,
// and everything it opens is born so), chosen by CMake.
#pragma once

#include <spawn.h>

#include <array>

namespace nerb::platform::native {

// Adds to `actions` and `flags` what leaves the child only its standard descriptors;
// `given[i]`: descriptor i is set by an earlier action, else the suite's own is kept.
void keep_only_standard_descriptors(posix_spawn_file_actions_t& actions, short& flags,
                                    const std::array<bool, 3>& given);

// Once, before the first child: what the form chosen needs done beforehand.
void prepare_descriptors_for_children();

}  // namespace nerb::platform::native
