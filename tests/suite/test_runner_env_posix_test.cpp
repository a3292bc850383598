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
// runner's folder when TMPDIR is unset, and always by their real path (macOS's TMPDIR lies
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
      {{{"TEST_TMPDIR", runner_tmp.string()}, {"TMPDIR", own_tmp.string()}}, {}, own_tmp},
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

}  // namespace
}  // namespace nerb::test
