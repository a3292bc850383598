// Strict checks of operands: an id given on the command line is the one acted on.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::strict {

std::vector<harness::CheckEntry> operand_strict_checks();

}  // namespace nerb::strict
