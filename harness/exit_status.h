// The suite's exit status after a run, decided here alone: from the run's totals (whether
// the run passed is report::run_passed's to say), from whether the reports were written, and
// from the first interrupt, whenever it came.
#pragma once

#include <optional>

#include "platform/interrupt.h"
#include "report/reporter.h"

namespace nerb::harness {

inline constexpr int kAllPassed = 0;
inline constexpr int kSomeFailed = 1;

// What besides the totals decides the status.
struct RunAftermath {
  bool fail_on_leftovers = false;
  // Every report was written whole: standard output and the JUnit file, where one was asked.
  bool reports_written = true;
  // The first interrupt, also one that came after the run, while the reports were written.
  std::optional<platform::Interrupt> interrupt;
};

// An interrupt's status (130 for SIGINT), else a shortage's (kResourceShortageStatus), else
// 1 when a check failed, leftovers fail the run or a report could not be written, else 0.
int run_exit_status(const report::RunTotals& totals, const RunAftermath& aftermath);

// `status` as it was decided before `late` came, as the process winds down: an interrupt
// decides the status, whatever the run's was.
int exit_status_after(int status, std::optional<platform::Interrupt> late);

}  // namespace nerb::harness
