/*
 * Runs the acceptance suite as a child process with JSON output and turns the report into
 * verdicts. The entry points that take a script first write it out as a tool, then hand over to
 * the ones that take a path. Those launch the suite, parse its standard output and hold the
 * verdicts against the exit status. A failed check is an ordinary result returned to the caller,
 * while exceptions mean that the report itself can't be relied on.
 */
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

// Every check's own "ok"/"failed" event among the suite's JSON lines.
std::map<std::string, CheckVerdict> all_verdicts(const std::string& out) {
  std::map<std::string, CheckVerdict> found;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // With exceptions off, a line that isn't JSON parses to a discarded value, which is_object()
    // rejects, so stray text between events is skipped.
    const auto event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!event.is_object() || event.value("type", "") != "test") continue;
    const std::string kind = event.value("event", "");
    if (kind != "ok" && kind != "failed") continue;
    const std::string name = event.value("name", "");
    CheckVerdict verdict;
    verdict.passed = kind == "ok";
    if (!verdict.passed) verdict.message = event.value("message", "");
    // emplace keeps the first entry and reports false for a repeated name, so a second verdict
    // throws instead of being silently dropped.
    if (!found.emplace(name, std::move(verdict)).second) {
      throw std::runtime_error("suite reported " + name + " twice");
    }
  }
  return found;
}

// The check's own verdict among the suite's JSON lines.
std::optional<CheckVerdict> find_verdict(std::string_view check_name, const std::string& out) {
  // Not const, so that the verdict can be moved out of the map below.
  auto verdicts = all_verdicts(out);
  const auto found = verdicts.find(std::string(check_name));
  if (found == verdicts.end()) return std::nullopt;
  return std::move(found->second);
}

// The suite's JSON report on `tool`, with `args` added (a selection, "--strict").
SuiteOutcome run_suite_on(const fs::path& tool, const std::vector<std::string>& args,
                          const SuiteEnvironment& environment) {
  SuiteLaunch launch{{"--tool", tool.string(), "--format", "json"}, environment.overrides, {}};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  return run_suite(launch);
}

}  // namespace

CheckVerdict run_check_with_tool(std::string_view check_name, const fs::path& tool,
                                 const SuiteEnvironment& environment) {
  const SuiteOutcome run = run_suite_on(
      tool, {"--strict", "--exact", std::string(check_name), "--test-threads", "1"}, environment);
  std::optional<CheckVerdict> verdict = find_verdict(check_name, run.out);
  if (!verdict) {
    throw std::runtime_error("suite gave no verdict for " + std::string(check_name) + "; " +
                             describe_run(run));
  }
  // A passed verdict goes with status 0 and a failed one with 1, so a failed verdict with status 0
  // throws, as does either verdict with status 2.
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
  // A named local, so that the folder holding the script outlives the suite's run.
  const platform::TempDir dir = platform::TempDir::create("nerb-fake-tool-");
  return run_check_with_tool(check_name, write_tool(dir.path(), std::string(script)), environment);
}

SuiteRun run_suite_with_tool(const fs::path& tool, const std::vector<std::string>& args) {
  const SuiteOutcome run = run_suite_on(tool, args, {});
  SuiteRun suite;
  // These verdicts keep the default suite_exit_code of -1 and an empty raw_output; both are
  // recorded once, for the whole run.
  suite.verdicts = all_verdicts(run.out);
  suite.exit_code = run.status;
  suite.raw_output = run.out + run.err;
  const bool all_passed = std::all_of(suite.verdicts.begin(), suite.verdicts.end(),
                                      [](const auto& entry) { return entry.second.passed; });
  // all_of is true for an empty map, so without the empty() test a selection that matched nothing
  // would pass with status 0.
  if (!run.finished || suite.verdicts.empty() || run.status != (all_passed ? 0 : 1)) {
    throw std::runtime_error("suite exit status disagrees with its verdicts; " + describe_run(run));
  }
  return suite;
}

SuiteRun run_suite_against(std::string_view script, const std::vector<std::string>& args) {
  const platform::TempDir dir = platform::TempDir::create("nerb-fake-tool-");
  return run_suite_with_tool(write_tool(dir.path(), std::string(script)), args);
}

}  // namespace nerb::test
