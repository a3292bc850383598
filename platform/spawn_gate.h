// Keeps a child from starting while a descriptor is not yet close-on-exec. Internal to the
// POSIX platform code.
//
// Where a pipe is born close-on-exec (pipe2), nothing needs holding and both locks are empty.
// Where it is made close-on-exec in a second step (the portable build), a child started from
// another thread between the two steps would inherit it, and would then hold another
// check's pipe open: making descriptors holds the gate shared, starting a child holds it
// alone. This is the one lock in the platform layer that is process-wide, as descriptor
// inheritance is.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace nerb::platform::native {

std::shared_lock<std::shared_mutex> gate_for_making_descriptors();
std::unique_lock<std::shared_mutex> gate_for_starting_a_child();

}  // namespace nerb::platform::native
