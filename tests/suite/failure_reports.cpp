/*
 * Runs the suite as a child process against a throwaway shell-script tool and gathers what it says
 * about one failing check. reports_of launches it twice, first for the pretty text, then for JSON
 * lines together with a JUnit file, and fills one Reports from both. The JSON scan skips lines
 * that are not objects, as failed_event does for callers that hold the output already.
 */
#include "tests/suite/failure_reports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/temp_dir.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {

nlohmann::json failed_event(const std::string& out, const std::string& check) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // With exceptions turned off, a line that is not JSON parses to a discarded value, which the
    // is_object test rejects.
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object() && event.value("name", "") == check &&
        event.value("event", "") == "failed") {
      return event;
    }
  }
  return {};
}

Reports reports_of(const std::string& script, const std::string& check,
                   const std::vector<std::string>& extra) {
  const platform::TempDir dir = platform::TempDir::create("nerb-detail-tool-");
  const std::string tool = write_tool(dir.path(), "#!/bin/sh\n" + script + "\n").string();
  const std::filesystem::path junit = dir.path() / "report.xml";
  Reports reports;

  std::vector<std::string> args = {"--tool", tool, "--exact", check, "--color", "never"};
  args.insert(args.end(), extra.begin(), extra.end());
  const SuiteOutcome pretty = run_suite(SuiteLaunch{args, {}, {}});
  EXPECT_EQ(pretty.status, 1) << pretty.out << pretty.err;
  // Cuts from the check's heading to the end of the output. Without that heading `pretty` stays
  // empty, while `pretty_all` still holds the text to look at.
  const std::size_t failure = pretty.out.find("---- " + check + " ----\n");
  if (failure != std::string::npos) reports.pretty = pretty.out.substr(failure);
  reports.pretty_all = pretty.out;

  args = {"--tool", tool, "--exact", check, "--format", "json", "--junit", junit.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  const SuiteOutcome json = run_suite(SuiteLaunch{args, {}, {}});
  std::istringstream lines(json.out);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object()) continue;
    // Later matches overwrite earlier ones, so the last is kept, whereas failed_event returns the
    // first.
    if (event.value("name", "") == check && event.value("event", "") == "failed")
      reports.event = event;
    if (event.value("type", "") == "suite") reports.suite_end = event;
  }
  reports.junit = read_file(junit);
  return reports;
}

void expect_holds(const std::string& text, const std::vector<std::string>& pieces) {
  // EXPECT rather than ASSERT lets one run name all the missing pieces; their order in the text
  // does not matter.
  for (const std::string& piece : pieces) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\nin:\n" << text;
  }
}

}  // namespace nerb::test
