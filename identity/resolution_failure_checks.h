// Commands acting for the caller's own perch, run with nothing that names the caller.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::identity {

std::vector<harness::CheckEntry> resolution_failure_checks();

}  // namespace nerb::identity
