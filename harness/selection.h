// Which checks of the table a run takes, by name.
#pragma once

#include <cstddef>
#include <span>
#include <string>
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

}  // namespace nerb::harness
