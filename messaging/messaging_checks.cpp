#include "messaging/messaging_checks.h"

#include "messaging/deferred_send_check.h"
#include "messaging/deliver_reply_checks.h"
#include "messaging/poll_checks.h"

namespace nerb::messaging {

std::vector<harness::CheckEntry> messaging_checks() {
  std::vector<harness::CheckEntry> entries;
  for (auto part : {deliver_reply_checks, poll_checks, deferred_send_checks}) {
    const std::vector<harness::CheckEntry> more = part();
    entries.insert(entries.end(), more.begin(), more.end());
  }
  return entries;
}

}  // namespace nerb::messaging
