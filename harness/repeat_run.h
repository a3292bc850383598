// Runs the selection several times, each time as a run of its own (fresh sandbox homes, checks
// in parallel), and reports each check once with what its runs add up to.
#pragma once

#include <cstddef>
#include <span>

#include "harness/check_entry.h"
#include "harness/reporter.h"
#include "harness/run_loop.h"

namespace nerb::harness {

// Runs `checks` `times` times and tells `reporter` of each check once, in table order, after
// the last run: failed when any of its runs failed, with a RepeatTally. The totals count
// checks, not runs. An interrupt ends the repeating; the runs done so far are reported.
RunTotals run_repeated(std::span<const CheckEntry* const> checks, std::size_t filtered_out,
                       const RunSettings& settings, unsigned times, Reporter& reporter);

}  // namespace nerb::harness
