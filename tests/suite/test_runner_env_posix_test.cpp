// The suite as a sharding test runner starts it, told everything through the environment:
// the shards of a whole run together run every check once, each touches the runner's status
// file and writes its JUnit report where the runner asks, and sandbox homes go to the
// runner's temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The names of the checks a JSON report shows with `event`.
std::vector<std::string> checks_with_event(const std::string& report, const std::string& event) {
  std::vector<std::string> names;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_object() && parsed.value("type", "") == "test" &&
        parsed.value("event", "") == event) {
      names.push_back(parsed.at("name"));
    }
  }
  return names;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(Shards, TogetherRunEveryCheckOnce) {
  const platform::TempDir dir = platform::TempDir::create("nerb-shards-");
  const SuiteOutcome listed =
      run_suite(SuiteLaunch{{"--strict", "--list", "--format", "json"}, {}, {}});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::vector<std::string> every_check = checks_with_event(listed.out, "discovered");
  ASSERT_FALSE(every_check.empty()) << listed.out;

  constexpr int kShards = 3;
  std::map<std::string, int> runs;
  for (int index = 0; index < kShards; ++index) {
    SCOPED_TRACE("shard " + std::to_string(index));
    const fs::path status_file = dir.path() / ("status-" + std::to_string(index));
    const fs::path xml = dir.path() / ("shard-" + std::to_string(index) + ".xml");
    const SuiteOutcome shard =
        run_suite(SuiteLaunch{{"--strict", "--format", "json"},
                              {{"TEST_TOTAL_SHARDS", std::to_string(kShards)},
                               {"TEST_SHARD_INDEX", std::to_string(index)},
                               {"TEST_SHARD_STATUS_FILE", status_file.string()},
                               {"XML_OUTPUT_FILE", xml.string()}},
                              {}});
    EXPECT_EQ(shard.status, 0) << shard.out << shard.err;
    EXPECT_TRUE(fs::exists(status_file));
    // Checks end in the order they finish.
    std::vector<std::string> passed = checks_with_event(shard.out, "ok");
    std::vector<std::string> started = checks_with_event(shard.out, "started");
    std::sort(passed.begin(), passed.end());
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, passed);
    const std::string report = read_file(xml);
    EXPECT_EQ(occurrences(report, "<testcase "), passed.size()) << report;
    for (const std::string& name : passed) {
      ++runs[name];
      EXPECT_EQ(occurrences(report, "<testcase name=\"" + name + "\""), 1u) << name;
    }
  }
  for (const std::string& name : every_check) EXPECT_EQ(runs[name], 1) << name;
  EXPECT_EQ(runs.size(), every_check.size());
}

// A fake tool that notes the home each run is given shows where the homes were made: in the
// runner's folder whether TMPDIR is set or not, and always by their real path (macOS's TMPDIR lies
// behind a link), which is what a tool that resolves its HOME gets.
TEST(SandboxHomes, GoToTheRealPathOfTheFolderGiven) {
  const platform::TempDir dir = platform::TempDir::create("nerb-runner-tmp-");
  const fs::path runner_tmp = dir.path() / "runner-tmp";
  const fs::path own_tmp = dir.path() / "own-tmp";
  fs::create_directory(runner_tmp);
  fs::create_directory(own_tmp);
  const fs::path link_to_own = dir.path() / "link-to-own-tmp";
  fs::create_directory_symlink(own_tmp, link_to_own);
  const fs::path homes = dir.path() / "homes";
  const fs::path tool =
      write_tool(dir.path(), "#!/bin/sh\necho \"$HOME\" >> '" + homes.string() + "'\nexit 1\n");
  struct Case {
    std::vector<platform::EnvVar> overrides;
    std::vector<std::string> removals;
    fs::path expected_base;
  };
  const Case cases[] = {
      {{{"TEST_TMPDIR", runner_tmp.string()}}, {"TMPDIR"}, runner_tmp},
      // Bazel sets TMPDIR to the host's /tmp beside its own folder for the test.
      {{{"TEST_TMPDIR", runner_tmp.string()}, {"TMPDIR", own_tmp.string()}}, {}, runner_tmp},
      {{{"TMPDIR", link_to_own.string()}}, {}, own_tmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_base.string());
    fs::remove(homes);
    const SuiteOutcome run = run_suite(
        SuiteLaunch{{"--tool", tool.string(), "--exact", "native_setup"}, c.overrides, c.removals});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string home = read_file(homes);
    EXPECT_TRUE(home.starts_with(c.expected_base.string() + "/nerb-")) << home;
    EXPECT_TRUE(entries_of(c.expected_base).empty()) << "a sandbox home was left";
  }
}

// As Bazel starts it for `bazel test --test_filter=native_setup`: from inside the runfiles,
// with the tool there too, TMPDIR the host's and TEST_TMPDIR the test's own. Only that check
// runs, its home is made in TEST_TMPDIR, and no report names the runfiles, which go with the
// sandbox outside the transcript of what ran there.
TEST(UnderARunner, TheFilterAndTheTestsFolderAreHonouredAndNoReportNamesTheSandbox) {
  const platform::TempDir dir = platform::TempDir::create("nerb-under-runner-");
  const fs::path runfiles = dir.path() / "runfiles";
  const fs::path test_tmp = dir.path() / "test-tmp";
  const fs::path host_tmp = dir.path() / "host-tmp";
  for (const fs::path& folder : {runfiles, test_tmp, host_tmp}) fs::create_directory(folder);
  const fs::path homes = dir.path() / "homes";
  const fs::path tool =
      write_tool(runfiles, "#!/bin/sh\necho \"$HOME\" >> '" + homes.string() + "'\nexit 1\n");
  const fs::path xml = dir.path() / "test.xml";
  const SuiteOutcome run = run_suite(
      SuiteLaunch{{"--tool", (runfiles / "." / tool.filename()).string(), "--color", "never"},
                  {{"TESTBRIDGE_TEST_ONLY", "native_setup"},
                   {"TEST_TMPDIR", test_tmp.string()},
                   {"TMPDIR", host_tmp.string()},
                   {"TEST_SRCDIR", runfiles.string()},
                   {"TEST_TARGET", "//acceptance:checks"},
                   {"XML_OUTPUT_FILE", xml.string()}},
                  {}});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("0 passed, 1 failed, 21 filtered out"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("    bazel test //acceptance:checks --test_filter=native_setup "
                         "--test_arg=--exact\n"),
            std::string::npos)
      << run.out;
  // The transcript names what was run, where it ran; the header and the hint name no path
  // that is gone once the sandbox is.
  const std::size_t hint = run.out.find("rerun the failed checks with:");
  ASSERT_NE(hint, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(runfiles.string(), hint), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.starts_with("tool under test: '$TEST_SRCDIR/" + tool.filename().string() +
                                  "' (--tool)\n"))
      << run.out;
  const std::string report = read_file(xml);
  EXPECT_NE(report.find("<property name=\"tool\" value=\"$TEST_SRCDIR/" + tool.filename().string() +
                        "\"/>"),
            std::string::npos)
      << report;
  EXPECT_EQ(occurrences(report, "<testcase "), 1u) << report;
  const std::string home = read_file(homes);
  EXPECT_TRUE(home.starts_with(test_tmp.string() + "/nerb-")) << home;
  EXPECT_TRUE(entries_of(test_tmp).empty()) << "a sandbox home was left";
  EXPECT_TRUE(entries_of(host_tmp).empty()) << "the host's TMPDIR was used";
}

}  // namespace
}  // namespace nerb::test
