// The default report: one line per check as it finishes.
#pragma once

#include "report/text_reporter.h"

namespace nerb::report {

class PrettyReporter final : public TextReporter {
 public:
  PrettyReporter(std::ostream& out, bool color, ReportSettings settings = {})
      : TextReporter(out, color, std::move(settings)) {}

 private:
  void show_result(const CheckResult& result) override;
  bool draws_status_line() const override { return true; }
  bool shows_repetitions() const override { return true; }
};

}  // namespace nerb::report
