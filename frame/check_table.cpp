#include "frame/check_table.h"

#include <algorithm>
#include <vector>

#include "frame/check_lists.h"

namespace nerb::frame {
namespace {

using CheckList = std::vector<harness::CheckEntry> (*)();

// A list with the group its checks are reported under: the folder they are defined in.
struct GroupedList {
  std::string_view group;
  CheckList list;
};

// The agreed checks.
constexpr GroupedList kAgreedLists[] = {
    {"lifecycle", lifecycle::setup_stop_checks},
    {"lifecycle", lifecycle::listing_checks},
    {"messaging", messaging::deliver_reply_checks},
    {"messaging", messaging::poll_checks},
    {"messaging", messaging::deferred_send_checks},
    {"identity", identity::resolution_failure_checks},
    {"identity", identity::live_identity_checks},
};

// The strict profile's checks, which run only when the run asks for it.
constexpr GroupedList kStrictLists[] = {
    {"strict", strict::lifecycle_strict_checks}, {"strict", strict::messaging_strict_checks},
    {"strict", strict::identity_strict_checks},  {"strict", strict::refusal_strict_checks},
    {"strict", strict::operand_strict_checks},
};

}  // namespace

std::span<const harness::CheckEntry> check_table() {
  // Built once, on first use, and read-only afterwards.
  static const std::vector<harness::CheckEntry> table = [] {
    std::vector<harness::CheckEntry> all;
    for (const GroupedList& grouped : kAgreedLists) {
      for (harness::CheckEntry entry : grouped.list()) {
        entry.group = grouped.group;
        all.push_back(entry);
      }
    }
    for (const GroupedList& grouped : kStrictLists) {
      for (harness::CheckEntry entry : grouped.list()) {
        entry.opt_in = true;
        entry.group = grouped.group;
        all.push_back(entry);
      }
    }
    std::sort(
        all.begin(), all.end(),
        [](const harness::CheckEntry& a, const harness::CheckEntry& b) { return a.name < b.name; });
    return all;
  }();
  return table;
}

}  // namespace nerb::frame
