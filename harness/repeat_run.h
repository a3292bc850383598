// Runs the selection several times, each time as a run of its own (fresh sandbox homes, checks
// in parallel), and reports each check once with what its runs add up to.
#pragma once

#include <cstddef>
#include <span>

#include "harness/check_entry.h"
#include "harness/interrupt_gate.h"
#include "harness/run_loop.h"
#include "report/reporter.h"

namespace nerb::harness {

// Runs `checks` `times` times. After each run `reporter` hears of it (its counts), and of a
// slow check while it runs; after the last, of each check once, in table order: failed when
// any of its runs failed, with a RepeatTally that keeps its first failure message whole with
// the run that gave it, and each other distinct message (at most report::kKeptMessages) by
// where it first differs from that one, so that what is kept does not grow with the runs
// or their messages beyond a few bytes a run; and every sandbox home --keep-sandbox kept.
// The totals count checks, not runs. An interrupt from `gate` ends the repeating; the runs
// done so far are reported.
report::RunTotals run_repeated(std::span<const CheckEntry* const> checks, std::size_t filtered_out,
                               const RunSettings& settings, unsigned times,
                               report::Reporter& reporter, InterruptGate& gate);

}  // namespace nerb::harness
