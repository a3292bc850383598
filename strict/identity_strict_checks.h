// Strict checks of identity resolution: nothing guesses the caller.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::strict {

std::vector<harness::CheckEntry> identity_strict_checks();

}  // namespace nerb::strict
