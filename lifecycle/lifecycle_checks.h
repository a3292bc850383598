// The perch lifecycle group: setup, stop, listing and session housekeeping.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::lifecycle {

// The group's entries of the check table, in no particular order.
std::vector<harness::CheckEntry> lifecycle_checks();

}  // namespace nerb::lifecycle
