#include "harness/pretty_reporter.h"

#include "harness/duration_text.h"

namespace nerb::harness {

void PrettyReporter::show_result(const CheckResult& result) {
  out() << "check " << result.name << " ... " << outcome_word(result.outcome) << " ("
        << fixed_seconds(result.duration, 2) << "s)\n";
}

}  // namespace nerb::harness
