// The strict profile: opt-in checks that hold the tool to its whole contract.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::strict {

// Every strict check, each marked opt-in; the names all begin with "strict_".
std::vector<harness::CheckEntry> strict_checks();

}  // namespace nerb::strict
