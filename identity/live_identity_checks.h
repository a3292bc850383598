// The `live` sub-commands, run without a session: accepted by the parser, then resolved.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::identity {

std::vector<harness::CheckEntry> live_identity_checks();

}  // namespace nerb::identity
