// The identity resolution group: commands run with nothing that names the caller.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::identity {

// The group's entries of the check table, in no particular order.
std::vector<harness::CheckEntry> identity_checks();

}  // namespace nerb::identity
