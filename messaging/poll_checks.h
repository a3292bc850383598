// Reception by a `poll` receiver: over the direct road and from the spool.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::messaging {

std::vector<harness::CheckEntry> poll_checks();

}  // namespace nerb::messaging
