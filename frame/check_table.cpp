#include <algorithm>

#include "frame/check.h"
#include "strict/strict_checks.h"

namespace nerb::frame {

std::span<const CheckEntry> check_table() {
  // Built once, on first use, and read-only afterwards.
  static const std::vector<CheckEntry> table = [] {
    std::vector<CheckEntry> all;
    for (auto group :
         {lifecycle_checks, messaging_checks, identity_checks, strict::strict_checks}) {
      auto entries = group();
      all.insert(all.end(), entries.begin(), entries.end());
    }
    std::sort(all.begin(), all.end(),
              [](const CheckEntry& a, const CheckEntry& b) { return a.name < b.name; });
    return all;
  }();
  return table;
}

}  // namespace nerb::frame
