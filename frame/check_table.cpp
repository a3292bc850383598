/*
 * Merges the lists of checks into one table sorted by name. Two arrays of functions name the
 * sources, and the array a list stands in decides whether its entries are marked opt-in.
 */
#include "frame/check_table.h"

#include <algorithm>
#include <vector>

#include "frame/check_lists.h"

namespace nerb::frame {
namespace {

using CheckList = std::vector<harness::CheckEntry> (*)();

// The agreed checks.
constexpr CheckList kAgreedLists[] = {
    lifecycle::setup_stop_checks,    lifecycle::listing_checks,
    messaging::deliver_reply_checks, messaging::poll_checks,
    messaging::deferred_send_checks, identity::resolution_failure_checks,
    identity::live_identity_checks,
};

// The strict profile's checks, which run only when the run asks for it.
constexpr CheckList kStrictLists[] = {
    strict::lifecycle_strict_checks, strict::messaging_strict_checks,
    strict::identity_strict_checks,  strict::refusal_strict_checks,
    strict::operand_strict_checks,
};

}  // namespace

std::span<const harness::CheckEntry> check_table() {
  // Built once, on first use, and read-only afterwards.
  static const std::vector<harness::CheckEntry> table = [] {
    std::vector<harness::CheckEntry> all;
    for (const CheckList list : kAgreedLists) {
      const std::vector<harness::CheckEntry> entries = list();
      all.insert(all.end(), entries.begin(), entries.end());
    }
    for (const CheckList list : kStrictLists) {
      // Each entry is copied because it is changed here: the mark is set for the whole array,
      // whatever the list itself put there.
      for (harness::CheckEntry entry : list()) {
        entry.opt_in = true;
        all.push_back(entry);
      }
    }
    // Sorting after the merge lets agreed and strict checks interleave by name. std::sort promises
    // no order between equal names.
    std::sort(
        all.begin(), all.end(),
        [](const harness::CheckEntry& a, const harness::CheckEntry& b) { return a.name < b.name; });
    return all;
  }();
  // The span points into the static vector, so it stays valid after the return.
  return table;
}

}  // namespace nerb::frame
