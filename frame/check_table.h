// The suite's table of checks, gathered from the lists that the check groups define
// (check_lists.h).
#pragma once

#include <span>

#include "harness/check_entry.h"

namespace nerb::frame {

// The 22 agreed checks and the strict profile's opt-in ones, in ascending byte-wise order
// of their names.
std::span<const harness::CheckEntry> check_table();

}  // namespace nerb::frame
