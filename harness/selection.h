// Which checks of the table a run takes, by name.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check_entry.h"

namespace nerb::harness {

struct Selection {
  std::vector<const CheckEntry*> checks;  // in table order
  std::size_t filtered_out = 0;
  // The filters that matched no check of those considered, in the order given.
  std::vector<std::string> unmatched_filters;
};

// A check is taken when no filter is given or any filter matches its name, and no skip
// pattern matches it. Matching is by substring, or by equality when `exact` is set.
// Opt-in checks take part only when `strict` is set; otherwise they are neither taken nor
// counted as filtered out, as if the table did not hold them.
Selection select_checks(std::span<const CheckEntry> table, const std::vector<std::string>& filters,
                        const std::vector<std::string>& skips, bool exact, bool strict);

// Keeps the checks that `filter` matches (by substring, or by equality when `exact` is set),
// as a test runner's own filter narrows what it runs; the others count as filtered out.
// False when it matched none of them.
bool keep_matching(Selection& selection, std::string_view filter, bool exact);

// Part `index` (from 0) of a selection dealt into `count` parts, as a sharded test runner
// spreads one suite over several processes.
struct Partition {
  unsigned index = 0;
  unsigned count = 1;
  bool operator==(const Partition&) const = default;
};

// Keeps the checks of `part`: the selection's checks are dealt out in table order, the first
// to part 0, the second to part 1, and so on round, so a check's part depends only on the
// selection and together the parts hold each check once. The others count as filtered out.
void keep_partition(Selection& selection, Partition part);

}  // namespace nerb::harness
