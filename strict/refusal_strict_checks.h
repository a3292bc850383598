// Strict checks of refusals: a command that refuses leaves everything as it was.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::strict {

std::vector<harness::CheckEntry> refusal_strict_checks();

}  // namespace nerb::strict
