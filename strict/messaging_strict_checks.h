// Strict checks of the message exchange: routing, bodies, poll and the wake rule.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::strict {

std::vector<harness::CheckEntry> messaging_strict_checks();

}  // namespace nerb::strict
