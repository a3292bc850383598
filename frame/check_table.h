// The suite's table of checks, gathered from the check groups.
#pragma once

#include <span>

#include "harness/check_entry.h"

namespace nerb::frame {

// The 22 entries, in ascending byte-wise order of their names.
std::span<const harness::CheckEntry> check_table();

}  // namespace nerb::frame
