/*
 * Puts one mark for each finished check on a single running line, and ends that line if one was
 * begun.
 */
#include "report/terse_reporter.h"

#include "report/color.h"

namespace nerb::report {

void TerseReporter::show_result(const CheckResult& result) {
  out() << (result.outcome == Outcome::passed ? "." : paint("F", Color::red, color()));
  marks_written_ = true;
}

void TerseReporter::end_results() {
  if (marks_written_) out() << '\n';
}

}  // namespace nerb::report
