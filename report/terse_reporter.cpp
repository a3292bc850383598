#include "harness/terse_reporter.h"

#include "harness/color.h"

namespace nerb::harness {

void TerseReporter::show_result(const CheckResult& result) {
  out() << (result.outcome == Outcome::passed ? "." : paint("F", Color::red, color()));
  marks_written_ = true;
}

void TerseReporter::end_results() {
  if (marks_written_) out() << '\n';
}

}  // namespace nerb::harness
