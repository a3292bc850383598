// The wake rule of an idle `poll` receiver: a deferred send leaves it asleep.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::messaging {

std::vector<harness::CheckEntry> deferred_send_checks();

}  // namespace nerb::messaging
