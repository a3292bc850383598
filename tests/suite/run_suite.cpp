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

// Every check's own "ok"/"failed" event among the suite's JSON lines.
std::map<std::string, CheckVerdict> all_verdicts(const std::string& out) {
  std::map<std::string, CheckVerdict> found;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!event.is_object() || event.value("type", "") != "test") continue;
    const std::string kind = event.value("event", "");
    if (kind != "ok" && kind != "failed") continue;
    const std::string name = event.value("name", "");
    CheckVerdict verdict;
    verdict.passed = kind == "ok";
    if (!verdict.passed) verdict.message = event.value("message", "");
    if (!found.emplace(name, std::move(verdict)).second) {
      throw std::runtime_error("suite reported " + name + " twice");
    }
  }
  return found;
}

// The check's own verdict among the suite's JSON lines.
std::optional<CheckVerdict> find_verdict(std::string_view check_name, const std::string& out) {
  auto verdicts = all_verdicts(out);
  const auto found = verdicts.find(std::string(check_name));
  if (found == verdicts.end()) return std::nullopt;
  return std::move(found->second);
}

platform::ProcessSpec suite_spec(const fs::path& tool, std::vector<std::string> args,
                                 const SuiteEnvironment& environment) {
  platform::ProcessSpec spec;
  spec.program = fs::path(NERB_SUITE_PATH);
  spec.args = {"--tool", tool.string(), "--format", "json"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.overrides = environment.overrides;
  const bool session_overridden =
      std::any_of(spec.overrides.begin(), spec.overrides.end(),
                  [](const platform::EnvVar& var) { return var.name == kSessionVar; });
  if (!session_overridden) spec.removals.emplace_back(kSessionVar);
  return spec;
}

// Writes `script` as an executable fake tool named "nerb" in `dir`.
fs::path write_fake_tool(const fs::path& dir, std::string_view script) {
  const fs::path tool = dir / "nerb";
  {
    std::ofstream file(tool, std::ios::binary | std::ios::trunc);
    file.write(script.data(), static_cast<std::streamsize>(script.size()));
    file.close();
    if (!file) throw std::runtime_error("cannot write the fake tool " + tool.string());
  }
  fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return tool;
}

}  // namespace

fs::path reference_tool_path() {
  return fs::path(NERB_REFERENCE_TOOL_PATH);
}

CheckVerdict run_check_with_tool(std::string_view check_name, const fs::path& tool,
                                 const SuiteEnvironment& environment) {
  const platform::ProcessSpec spec = suite_spec(
      tool, {"--strict", "--exact", std::string(check_name), "--test-threads", "1"}, environment);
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
  return run_check_with_tool(check_name, write_fake_tool(dir.path(), script), environment);
}

SuiteRun run_suite_with_tool(const fs::path& tool, const std::vector<std::string>& args) {
  const platform::ProcessOutput run =
      platform::run_to_completion(suite_spec(tool, args, {}), std::nullopt);
  SuiteRun suite;
  suite.verdicts = all_verdicts(run.out);
  suite.exit_code = run.status.code;
  suite.raw_output = run.out + run.err;
  const bool all_passed = std::all_of(suite.verdicts.begin(), suite.verdicts.end(),
                                      [](const auto& entry) { return entry.second.passed; });
  if (suite.verdicts.empty() || run.status.code != (all_passed ? 0 : 1)) {
    throw std::runtime_error("suite exit status disagrees with its verdicts; " + describe_run(run));
  }
  return suite;
}

SuiteRun run_suite_against(std::string_view script, const std::vector<std::string>& args) {
  const platform::TempDir dir = platform::TempDir::create("nerb-fake-tool-");
  return run_suite_with_tool(write_fake_tool(dir.path(), script), args);
}

}  // namespace nerb::suite_test
