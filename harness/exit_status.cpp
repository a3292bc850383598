/*
 * Ranks outcomes by overwriting: failure is the starting status, a shortage or a pass replaces it,
 * and an interrupt replaces any of these.
 */
#include "harness/exit_status.h"

#include "harness/suite_shortage.h"

namespace nerb::harness {

int run_exit_status(const report::RunTotals& totals, const RunAftermath& aftermath) {
  std::optional<platform::Interrupt> interrupt = aftermath.interrupt;
  // The totals' interrupt is only a fallback for when the aftermath carries none.
  if (!interrupt && totals.interrupt) interrupt = totals.interrupt->kind;
  int status = kSomeFailed;
  if (totals.shortage) {
    status = kResourceShortageStatus;
  } else if (aftermath.reports_written && report::run_passed(totals, aftermath.fail_on_leftovers)) {
    status = kAllPassed;
  }
  return exit_status_after(status, interrupt);
}

int exit_status_after(int status, std::optional<platform::Interrupt> late) {
  return late ? platform::interrupt_exit_status(*late) : status;
}

}  // namespace nerb::harness
