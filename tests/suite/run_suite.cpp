#include "tests/suite/run_suite.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace nerb::suite_test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSessionVar = "NERB_SESSION_ID";

std::string describe_run(const platform::ProcessOutput& run) {
  return "suite " + run.status.describe() + "\n--- stdout ---\n" + run.out + "--- stderr ---\n" +
         run.err;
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

fs::path reference_tool_path() {
  return fs::path(NERB_REFERENCE_TOOL_PATH);
}

CheckVerdict run_check_with_tool(std::string_view check_name, const fs::path& tool,
                                 const SuiteEnvironment& environment) {
  platform::ProcessSpec spec;
  spec.program = fs::path(NERB_SUITE_PATH);
  spec.args = {"--tool",   tool.string(), "--exact",        std::string(check_name),
               "--format", "json",        "--test-threads", "1"};
  spec.overrides = environment.overrides;
  const bool session_overridden =
      std::any_of(spec.overrides.begin(), spec.overrides.end(),
                  [](const platform::EnvVar& var) { return var.name == kSessionVar; });
  if (!session_overridden) spec.removals.emplace_back(kSessionVar);

  const platform::ProcessOutput run = platform::run_to_completion(spec, std::nullopt);
  std::optional<CheckVerdict> verdict = find_verdict(check_name, run.out);
  if (!verdict) {
    throw std::runtime_error("suite gave no verdict for " + std::string(check_name) + "; " +
                             describe_run(run));
  }
  const std::int32_t expected_status = verdict->passed ? 0 : 1;
  if (run.status.code != expected_status) {
    throw std::runtime_error("suite exit status disagrees with the verdict of " +
                             std::string(check_name) + "; " + describe_run(run));
  }
  verdict->suite_exit_code = run.status.code;
  verdict->raw_output = run.out + run.err;
  return *verdict;
}

CheckVerdict run_check_against(std::string_view check_name, std::string_view script,
                               const SuiteEnvironment& environment) {
  const platform::TempDir dir = platform::TempDir::create("nerb-fake-tool-");
  const fs::path tool = dir.path() / "nerb";
  {
    std::ofstream file(tool, std::ios::binary | std::ios::trunc);
    file.write(script.data(), static_cast<std::streamsize>(script.size()));
    file.close();
    if (!file) throw std::runtime_error("cannot write the fake tool " + tool.string());
  }
  fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return run_check_with_tool(check_name, tool, environment);
}

}  // namespace nerb::suite_test
