// Registering a perch, and stopping one or all of them.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::lifecycle {

std::vector<harness::CheckEntry> setup_stop_checks();

}  // namespace nerb::lifecycle
