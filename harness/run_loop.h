// Runs the selected checks, each on a thread of its own, and tells a reporter how they went.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>

#include "harness/check_entry.h"
#include "harness/interrupt_gate.h"
#include "report/reporter.h"

namespace nerb::harness {

struct RunSettings {
  std::filesystem::path tool_path;
  unsigned max_parallel = 1;  // at least 1
  // Whether a check waiting on the tool may give up its place (place_release.h), so that more
  // than max_parallel checks run at once; an explicit --test-threads keeps it false.
  bool may_step_aside = false;
  std::chrono::seconds time_limit{0};  // per check; zero: none
  std::chrono::seconds slow_note{10};  // a check running longer is noted once; zero: never
  bool keep_on_failure = false;        // checks keep their temporary folders when they fail
  bool fail_fast = false;              // no check starts once one has failed
  std::size_t output_bound = 0;        // the most kept of each output stream of a run; 0: all
};

// Starts checks in the order given, at most `max_parallel` at a time (more only when
// `may_step_aside` lets a check waiting on the tool give up its place). A check that cannot get
// a thread, a process, a descriptor or memory (platform::ResourceShortage, std::bad_alloc)
// is not reported: it waits, with fewer checks let run, until a running one ends, and is
// tried again; one that runs short with no other check running, a few times over, ends the
// run, every started check waited for, with `shortage` in the totals. A check that outlives
// its time limit is reported failed, the processes of its scope are ended, and its thread
// is still waited for. Processes a check left running are ended when the run is over.
// With `fail_fast`, once a check has failed no further one starts; those running finish and
// are reported, and the totals name the rest as not run.
// On a first interrupt from `gate` no further check starts and every running one is cut
// short the same way, as "interrupted"; the totals then say which. A second one ends the
// checks' processes and the process itself at once.
report::RunTotals run_checks(std::span<const CheckEntry* const> checks, std::size_t filtered_out,
                             const RunSettings& settings, report::Reporter& reporter,
                             InterruptGate& gate);

}  // namespace nerb::harness
