// The quiet report: one mark per check as it finishes, '.' passed and 'F' failed.
#pragma once

#include "report/text_reporter.h"

namespace nerb::report {

class TerseReporter final : public TextReporter {
 public:
  TerseReporter(std::ostream& out, bool color, ReportSettings settings = {})
      : TextReporter(out, color, std::move(settings)) {}

 private:
  void show_result(const CheckResult& result) override;
  void end_results() override;

  bool marks_written_ = false;
};

}  // namespace nerb::report
