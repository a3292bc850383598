// The machine-readable report: one JSON object a line on the output; notes about
// processes the harness had to stop go to the error stream so the output stays JSON.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <vector>

#include "harness/reporter.h"
#include "harness/transcript.h"

namespace nerb::harness {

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

// The runs of a transcript as a JSON array, one object a run; outputs are written whole.
// With `origin` (the check's start), each run carries "started_at" and "ended_at" from there.
void write_transcript_json(
    std::ostream& out, const std::vector<ProgramRun>& runs,
    std::optional<std::chrono::steady_clock::time_point> origin = std::nullopt);

}  // namespace nerb::harness
