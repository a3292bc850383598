/*
 * Narrows the check table to the entries a run takes, keeping table order at each step and
 * counting what it drops in filtered_out. select_checks builds the Selection; keep_matching and
 * keep_partition then shrink it in place. Dealing into parts belongs after the name filters, or
 * the parts may come out uneven. The selection points into the caller's table, which must outlive
 * it.
 */
#include "harness/selection.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace nerb::harness {

Selection select_checks(std::span<const CheckEntry> table, const std::vector<std::string>& filters,
                        const std::vector<std::string>& skips, bool exact, bool strict) {
  const auto matches = [exact](std::string_view name, std::string_view pattern) {
    return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
  };
  const auto any_matches = [&](std::string_view name, const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return matches(name, p); });
  };

  Selection selection;
  std::size_t considered = 0;
  for (const CheckEntry& entry : table) {
    if (entry.opt_in && !strict) continue;
    ++considered;
    const bool wanted = filters.empty() || any_matches(entry.name, filters);
    if (wanted && !any_matches(entry.name, skips)) selection.checks.push_back(&entry);
  }
  // Of 10 entries with 2 opt-in ones left out, 8 are considered; if 3 are kept, 5 count as
  // filtered out.
  selection.filtered_out = considered - selection.checks.size();
  for (const std::string& filter : filters) {
    // Asks the table, not the selection, so a filter whose matches were all skipped still counts
    // as matched.
    const bool matched = std::any_of(table.begin(), table.end(), [&](const CheckEntry& entry) {
      return (!entry.opt_in || strict) && matches(entry.name, filter);
    });
    if (!matched) selection.unmatched_filters.push_back(filter);
  }
  return selection;
}

bool keep_matching(Selection& selection, std::string_view filter, bool exact) {
  std::vector<const CheckEntry*> kept;
  for (const CheckEntry* entry : selection.checks) {
    if (exact ? entry->name == filter : entry->name.find(filter) != std::string_view::npos) {
      kept.push_back(entry);
    }
  }
  const bool matched = !kept.empty();
  selection.filtered_out += selection.checks.size() - kept.size();
  selection.checks = std::move(kept);
  return matched;
}

void keep_partition(Selection& selection, Partition part) {
  std::vector<const CheckEntry*> kept;
  // With 7 checks and 3 parts, part 1 takes positions 1 and 4. The count must be at least 1 for
  // the loop to advance.
  for (std::size_t i = part.index; i < selection.checks.size(); i += part.count) {
    kept.push_back(selection.checks[i]);
  }
  selection.filtered_out += selection.checks.size() - kept.size();
  selection.checks = std::move(kept);
}

}  // namespace nerb::harness
