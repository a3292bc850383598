/*
 * Builds the group's list by calling each function named in the loop and appending its entries; a
 * further part joins by being named there.
 */
#include "identity/identity_checks.h"

#include "identity/live_identity_checks.h"
#include "identity/resolution_failure_checks.h"

namespace nerb::identity {

std::vector<harness::CheckEntry> identity_checks() {
  std::vector<harness::CheckEntry> entries;
  for (auto part : {resolution_failure_checks, live_identity_checks}) {
    const std::vector<harness::CheckEntry> more = part();
    entries.insert(entries.end(), more.begin(), more.end());
  }
  return entries;
}

}  // namespace nerb::identity
