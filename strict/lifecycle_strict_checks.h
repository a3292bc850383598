// Strict checks of the perch lifecycle: stop, cleanup, resume and the data root.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::strict {

std::vector<harness::CheckEntry> lifecycle_strict_checks();

}  // namespace nerb::strict
