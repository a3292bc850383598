/*
 * Gathers the setup, stop and listing checks into one list by calling each part's function once
 * and appending what it returns.
 */
#include "lifecycle/lifecycle_checks.h"

#include "lifecycle/listing_checks.h"
#include "lifecycle/setup_stop_checks.h"

namespace nerb::lifecycle {

std::vector<harness::CheckEntry> lifecycle_checks() {
  std::vector<harness::CheckEntry> entries;
  for (auto part : {setup_stop_checks, listing_checks}) {
    const std::vector<harness::CheckEntry> more = part();
    entries.insert(entries.end(), more.begin(), more.end());
  }
  return entries;
}

}  // namespace nerb::lifecycle
