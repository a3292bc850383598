// One-shot message commands run to completion: deliver and reply.
#pragma once

#include <vector>

#include "harness/check_entry.h"

namespace nerb::messaging {

std::vector<harness::CheckEntry> deliver_reply_checks();

}  // namespace nerb::messaging
