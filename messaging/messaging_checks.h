// The message exchange group: deliver, reply, poll reception and the deferred-send wake rule.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::messaging {

// The group's entries of the check table, in no particular order.
std::vector<harness::CheckEntry> messaging_checks();

}  // namespace nerb::messaging
