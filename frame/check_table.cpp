#include "frame/check_table.h"

#include <algorithm>
#include <vector>

#include "identity/identity_checks.h"
#include "lifecycle/lifecycle_checks.h"
#include "messaging/messaging_checks.h"
#include "strict/strict_checks.h"

namespace nerb::frame {

std::span<const harness::CheckEntry> check_table() {
  // Built once, on first use, and read-only afterwards.
  static const std::vector<harness::CheckEntry> table = [] {
    std::vector<harness::CheckEntry> all;
    for (auto group : {lifecycle::lifecycle_checks, messaging::messaging_checks,
                       identity::identity_checks, strict::strict_checks}) {
      const std::vector<harness::CheckEntry> entries = group();
      all.insert(all.end(), entries.begin(), entries.end());
    }
    std::sort(
        all.begin(), all.end(),
        [](const harness::CheckEntry& a, const harness::CheckEntry& b) { return a.name < b.name; });
    return all;
  }();
  return table;
}

}  // namespace nerb::frame
