// The JUnit XML report, written whole to its file when the run ends.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/own_file.h"
#include "report/reporter.h"

namespace nerb::report {

// The current time as the report's timestamp, UTC to the second.
std::string junit_timestamp_now();

class JunitReporter final : public Reporter {
 public:
  // `kept`: the destination, a device or pipe, opened already (whole_file.h).
  JunitReporter(std::filesystem::path path, std::string suite_name, ReportSettings settings = {},
                std::unique_ptr<platform::FileOut> kept = nullptr)
      : path_(std::move(path)),
        suite_name_(std::move(suite_name)),
        settings_(std::move(settings)),
        kept_(std::move(kept)) {}

  void run_started(std::size_t, std::size_t) override { started_at_ = junit_timestamp_now(); }
  void check_started(std::string_view) override {}
  void check_finished(const CheckResult& result) override { results_.push_back(result); }
  void run_finished(const RunTotals& totals) override;

  // Why the file could not be written, once the run has finished.
  const std::optional<std::string>& write_error() const { return write_error_; }

 private:
  std::filesystem::path path_;
  std::string suite_name_;
  ReportSettings settings_;
  std::unique_ptr<platform::FileOut> kept_;
  std::string started_at_;
  std::vector<CheckResult> results_;
  std::optional<std::string> write_error_;
};

// What the report says about the run beside the checks.
struct JunitRun {
  std::string timestamp;  // when the run started, "2026-01-01T12:00:00" (UTC)
  std::string host_name;
  std::string tool_path;            // empty: no property
  std::string version;              // empty: no property
  bool show_output = false;         // transcripts of passed checks too
  std::size_t strict_left_out = 0;  // the strict profile's checks, when not run
};

// The report: checks in `results` are listed by their position. A failed assertion is a
// <failure>; a launch error, a time limit, an interrupt or an unexpected exception an
// <error>; each failed check's transcript is its <system-out>, whole.
void write_junit_xml(std::ostream& out, std::string_view suite_name,
                     const std::vector<CheckResult>& results, const RunTotals& totals,
                     const JunitRun& run = {});

}  // namespace nerb::report
