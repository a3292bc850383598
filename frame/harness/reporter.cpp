/*
 * Passes each event of a run to the listed reporters, one after another on the caller's thread; an
 * exception from one keeps the later ones from hearing that event.
 */
#include "frame/harness/reporter.h"

namespace nerb::harness {

void ReporterList::run_started(std::size_t check_count, std::size_t filtered_out) {
  for (Reporter* r : reporters_) r->run_started(check_count, filtered_out);
}

void ReporterList::check_started(std::string_view name) {
  for (Reporter* r : reporters_) r->check_started(name);
}

void ReporterList::check_finished(const CheckResult& result) {
  for (Reporter* r : reporters_) r->check_finished(result);
}

void ReporterList::run_finished(const RunTotals& totals) {
  for (Reporter* r : reporters_) r->run_finished(totals);
}

}  // namespace nerb::harness
