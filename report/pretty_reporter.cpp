/*
 * Formats each finished check as one line: name, outcome word, then the duration in seconds.
 */
#include "report/pretty_reporter.h"

#include "report/duration_text.h"

namespace nerb::report {

void PrettyReporter::show_result(const CheckResult& result) {
  out() << "check " << result.name << " ... " << outcome_word(result.outcome) << " ("
        << fixed_seconds(result.duration, 2) << "s)\n";
}

}  // namespace nerb::report
