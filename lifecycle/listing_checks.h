// Listing with no perch, and the session housekeeping commands.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::lifecycle {

std::vector<harness::CheckEntry> listing_checks();

}  // namespace nerb::lifecycle
