// The machine-readable report: one JSON object a line on the output; notes about
// processes the harness had to stop go to the error stream so the output stays JSON.
#pragma once

#include <ostream>
#include <vector>

#include "report/reporter.h"

namespace nerb::report {

class JsonReporter final : public Reporter {
 public:
  JsonReporter(std::ostream& out, std::ostream& err, ReportSettings settings = {})
      : out_(out), err_(err), settings_(std::move(settings)) {}

  void run_started(std::size_t check_count, std::size_t filtered_out) override;
  void check_started(std::string_view name) override;
  void check_finished(const CheckResult& result) override;
  void run_finished(const RunTotals& totals) override;

 private:
  std::ostream& out_;
  std::ostream& err_;
  ReportSettings settings_;
  std::vector<CheckResult> failures_;  // for the run's summary of repeated failures
};

}  // namespace nerb::report
