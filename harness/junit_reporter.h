// The JUnit XML report, written whole to its file when the run ends.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness/reporter.h"

namespace nerb::harness {

class JunitReporter final : public Reporter {
 public:
  JunitReporter(std::filesystem::path path, std::string suite_name)
      : path_(std::move(path)), suite_name_(std::move(suite_name)) {}

  void run_started(std::size_t, std::size_t) override {}
  void check_started(std::string_view) override {}
  void check_finished(const CheckResult& result) override { results_.push_back(result); }
  void run_finished(const RunTotals& totals) override;

  // Why the file could not be written, once the run has finished.
  const std::optional<std::string>& write_error() const { return write_error_; }

 private:
  std::filesystem::path path_;
  std::string suite_name_;
  std::vector<CheckResult> results_;
  std::optional<std::string> write_error_;
};

// The report: checks in `results` are listed by their position.
void write_junit_xml(std::ostream& out, std::string_view suite_name,
                     const std::vector<CheckResult>& results, const RunTotals& totals);

}  // namespace nerb::harness
