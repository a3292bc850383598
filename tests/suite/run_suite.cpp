#include "tests/suite/run_suite.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/temp_dir.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;

std::string describe_run(const SuiteOutcome& run) {
  return "suite exit status " + std::to_string(run.status) + "\n--- stdout ---\n" + run.out +
         "--- stderr ---\n" + run.err;
}

// The check's own "ok"/"failed" event among the suite's JSON lines.
std::optional<CheckVerdict> find_verdict(std::string_view check_name, const std::string& out) {
  std::optional<CheckVerdict> found;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!event.is_object() || event.value("type", "") != "test" ||
        event.value("name", "") != check_name) {
      continue;
    }
    const std::string kind = event.value("event", "");
    if (kind != "ok" && kind != "failed") continue;
    if (found) {
      throw std::runtime_error("suite reported " + std::string(check_name) + " twice");
    }
    CheckVerdict verdict;
    verdict.passed = kind == "ok";
    if (!verdict.passed) verdict.message = event.value("message", "");
    found = std::move(verdict);
  }
  return found;
}

}  // namespace

CheckVerdict run_check_with_tool(std::string_view check_name, const fs::path& tool,
                                 const SuiteEnvironment& environment) {
  const SuiteOutcome run =
      run_suite(SuiteLaunch{{"--tool", tool.string(), "--exact", std::string(check_name),
                             "--format", "json", "--test-threads", "1"},
                            environment.overrides,
                            {}});
  std::optional<CheckVerdict> verdict = find_verdict(check_name, run.out);
  if (!verdict) {
    throw std::runtime_error("suite gave no verdict for " + std::string(check_name) + "; " +
                             describe_run(run));
  }
  const int expected_status = verdict->passed ? 0 : 1;
  if (!run.finished || run.status != expected_status) {
    throw std::runtime_error("suite exit status disagrees with the verdict of " +
                             std::string(check_name) + "; " + describe_run(run));
  }
  verdict->suite_exit_code = run.status;
  verdict->raw_output = run.out + run.err;
  return *verdict;
}

CheckVerdict run_check_against(std::string_view check_name, std::string_view script,
                               const SuiteEnvironment& environment) {
  const platform::TempDir dir = platform::TempDir::create("nerb-fake-tool-");
  return run_check_with_tool(check_name, write_tool(dir.path(), std::string(script)), environment);
}

}  // namespace nerb::test
