// Running as one shard of a test runner, by --partition or by the runner's environment, and
// the other things a runner says there: where the JUnit report goes, and the shard status
// file it asks the suite to touch.
#include "harness/test_runner_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "harness/shown_path.h"
#include "platform/path_text.h"
#include "platform/temp_dir.h"
#include "report/transcript_text.h"
#include "tests/harness/harness_run.h"

namespace nerb::harness {
namespace {

using platform::EnvVar;

const harness::CheckEntry kTable[] = {
    test::entry("a_one", test::passing_check),   test::entry("b_two", test::passing_check),
    test::entry("c_three", test::passing_check), test::entry("d_four", test::passing_check),
    test::entry("e_five", test::passing_check),
};

std::vector<std::string> names_run(const test::HarnessRun& run) {
  std::vector<std::string> names;
  for (const auto& line : test::json_lines(run.out)) {
    if (line.value("type", "") == "test" && line.value("event", "") == "ok") {
      names.push_back(line.at("name"));
    }
  }
  return names;
}

std::vector<EnvVar> shard_env(unsigned index, unsigned total) {
  return {{"TEST_TOTAL_SHARDS", std::to_string(total)},
          {"TEST_SHARD_INDEX", std::to_string(index)}};
}

// Every way of dealing out the table: each part keeps table order, every check runs in
// exactly one part, and the parts differ in size by one at most. The environment's parts
// (from 0) are the command line's (from 1).
TEST(Partition, PartsTogetherRunEveryCheckOnce) {
  for (unsigned count = 1; count <= 7; ++count) {
    std::map<std::string, int> runs;
    for (unsigned index = 0; index < count; ++index) {
      SCOPED_TRACE(std::to_string(index) + " of " + std::to_string(count));
      const std::string part = std::to_string(index + 1) + "/" + std::to_string(count);
      // One check at a time, so that the report's order is the order they were dealt in.
      const test::HarnessRun by_option =
          test::run_on(kTable, {"--format", "json", "--test-threads", "1", "--partition", part});
      const test::HarnessRun by_env = test::run_on(
          kTable, {"--format", "json", "--test-threads", "1"}, {}, shard_env(index, count));
      EXPECT_EQ(by_option.status, 0) << by_option.err;
      EXPECT_EQ(names_run(by_env), names_run(by_option));
      const std::vector<std::string> names = names_run(by_option);
      EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
      EXPECT_LE(names.size(), (5 + count - 1) / count);
      EXPECT_GE(names.size(), 5 / count);
      const auto totals = test::json_lines(by_option.out).back();
      EXPECT_EQ(totals.at("filtered_out"), 5 - names.size());
      for (const std::string& name : names) ++runs[name];
    }
    ASSERT_EQ(runs.size(), 5u);
    for (const auto& [name, times] : runs) EXPECT_EQ(times, 1) << name;
  }
}

// Parts are dealt from the selection, so a filter narrows every part alike; --list shows the
// part; a part left empty passes (a runner with more shards than checks), while a filter
// that matches nothing is still the empty-selection error.
TEST(Partition, DealsOutTheSelectionAndAnEmptyPartPasses) {
  EXPECT_EQ(test::run_on(kTable, {"--list", "-q", "--skip", "a_one", "--partition", "1/2"}).out,
            "b_two: test\nd_four: test\n");
  const test::HarnessRun empty = test::run_on(kTable, {"--partition", "3/3", "b_two", "d_four"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.out.find("0 passed, 0 failed, 5 filtered out"), std::string::npos) << empty.out;
  EXPECT_EQ(test::run_on(kTable, {"--partition", "1/3", "no_such"}).status, 4);
}

TEST(Partition, CommandLineOverridesTheEnvironment) {
  const test::HarnessRun run =
      test::run_on(kTable, {"--list", "-q", "--partition", "2/2"}, {}, shard_env(0, 2));
  EXPECT_EQ(run.out, "b_two: test\nd_four: test\n");
}

struct EnvErrorCase {
  std::vector<EnvVar> environment;
  std::string error_line;
};

TEST(TestRunnerEnv, BadShardVariablesAreUsageErrorsNamingThem) {
  const EnvErrorCase cases[] = {
      {{{"TEST_TOTAL_SHARDS", "3"}}, "error: TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not"},
      {{{"TEST_SHARD_INDEX", "0"}}, "error: TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not"},
      {shard_env(0, 0), "error: TEST_TOTAL_SHARDS needs a positive number, got '0'"},
      {{{"TEST_TOTAL_SHARDS", "two"}, {"TEST_SHARD_INDEX", "0"}},
       "error: TEST_TOTAL_SHARDS needs a positive number, got 'two'"},
      {shard_env(3, 3),
       "error: TEST_SHARD_INDEX needs a number from 0 to 2 (TEST_TOTAL_SHARDS is 3), got '3'"},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "-1"}},
       "error: TEST_SHARD_INDEX needs a number from 0 to 2 (TEST_TOTAL_SHARDS is 3), got '-1'"},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", " 1"}},
       "error: TEST_SHARD_INDEX needs a number from 0 to 2 (TEST_TOTAL_SHARDS is 3), got ' 1'"},
  };
  for (const EnvErrorCase& c : cases) {
    SCOPED_TRACE(c.error_line);
    const test::HarnessRun run = test::run_on(kTable, {}, {}, c.environment);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.error_line + "\n");
    EXPECT_EQ(run.out, "");
  }
  // Set but empty is not set, as with TMPDIR.
  const std::vector<EnvVar> empty = {{"TEST_TOTAL_SHARDS", ""},
                                     {"TEST_SHARD_INDEX", ""},
                                     {"XML_OUTPUT_FILE", ""},
                                     {"TEST_SHARD_STATUS_FILE", ""}};
  EXPECT_EQ(test::run_on(kTable, {"-q"}, {}, empty).status, 0);
}

// The status file is created (and one that exists left as it is) even by a run that runs
// nothing; the JUnit report goes to XML_OUTPUT_FILE unless --junit names another file.
TEST(TestRunnerEnv, TouchesTheStatusFileAndWritesJunitToXmlOutputFile) {
  const platform::TempDir dir = platform::TempDir::create("nerb-runner-env-");
  const auto status = dir.path() / "shard-status";
  const auto xml = dir.path() / "test.xml";
  const auto given = dir.path() / "given.xml";
  const std::vector<EnvVar> env = {{"TEST_SHARD_STATUS_FILE", status.string()},
                                   {"XML_OUTPUT_FILE", xml.string()}};
  EXPECT_EQ(test::run_on(kTable, {"--list"}, {}, env).status, 0);
  EXPECT_TRUE(std::filesystem::exists(status));
  EXPECT_FALSE(std::filesystem::exists(xml));
  { std::ofstream(status) << "kept"; }

  EXPECT_EQ(test::run_on(kTable, {"-q", "--junit", given.string()}, {}, env).status, 0);
  EXPECT_TRUE(std::filesystem::exists(given));
  EXPECT_FALSE(std::filesystem::exists(xml));
  EXPECT_EQ(test::run_on(kTable, {"-q", "c_three"}, {}, env).status, 0);
  std::stringstream report;
  report << std::ifstream(xml).rdbuf();
  EXPECT_NE(report.str().find("<testcase name=\"c_three\""), std::string::npos) << report.str();
  EXPECT_EQ(report.str().find("b_two"), std::string::npos) << report.str();
  std::stringstream kept;
  kept << std::ifstream(status).rdbuf();
  EXPECT_EQ(kept.str(), "kept");
}

TEST(TestRunnerEnv, UnwritableDestinationsAreErrorsBeforeAnyCheckRuns) {
  const platform::TempDir dir = platform::TempDir::create("nerb-runner-env-");
  const auto missing = dir.path() / "no-such-folder" / "file";
  const test::HarnessRun status_run =
      test::run_on(kTable, {}, {}, {{"TEST_SHARD_STATUS_FILE", missing.string()}});
  EXPECT_EQ(status_run.status, 2);
  EXPECT_TRUE(status_run.err.starts_with("error: TEST_SHARD_STATUS_FILE: cannot create " +
                                         missing.string()))
      << status_run.err;
  EXPECT_EQ(status_run.out, "");
  const test::HarnessRun xml_run =
      test::run_on(kTable, {}, {}, {{"XML_OUTPUT_FILE", missing.string()}});
  EXPECT_EQ(xml_run.status, 2);
  EXPECT_TRUE(xml_run.err.starts_with("error: XML_OUTPUT_FILE: ")) << xml_run.err;
  EXPECT_EQ(xml_run.out, "");
}

// TESTBRIDGE_TEST_ONLY (Bazel's --test_filter) narrows what the command line selects, as one
// more FILTER that every check must match, with --exact as for the others, and before the
// runner's shards are dealt out.
TEST(TestRunnerEnv, TestbridgeFilterNarrowsTheSelection) {
  struct Case {
    std::vector<std::string> args;
    std::vector<EnvVar> environment;
    std::string listed;
  };
  const Case cases[] = {
      {{}, {{"TESTBRIDGE_TEST_ONLY", "two"}}, "b_two: test\n"},
      {{},
       {{"TESTBRIDGE_TEST_ONLY", ""}},
       "a_one: test\nb_two: test\nc_three: test\nd_four: "
       "test\ne_five: test\n"},
      {{"b_", "c_"}, {{"TESTBRIDGE_TEST_ONLY", "three"}}, "c_three: test\n"},
      {{"--skip", "one"}, {{"TESTBRIDGE_TEST_ONLY", "e"}}, "c_three: test\ne_five: test\n"},
      {{"--exact"}, {{"TESTBRIDGE_TEST_ONLY", "d_four"}}, "d_four: test\n"},
      // a_one, c_three and e_five, dealt into two shards: the second gets c_three.
      {{},
       {{"TESTBRIDGE_TEST_ONLY", "e"}, {"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "1"}},
       "c_three: test\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    std::vector<std::string> args = {"--list", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::HarnessRun run = test::run_on(kTable, args, {}, c.environment);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.listed);
  }
  // A runner's filter that matches nothing the run selected is the empty-selection error.
  const test::HarnessRun none =
      test::run_on(kTable, {"--exact", "-q"}, {}, {{"TESTBRIDGE_TEST_ONLY", "two"}});
  EXPECT_EQ(none.status, 4);
  EXPECT_EQ(none.err,
            "error: no check selected: the runner's filter TESTBRIDGE_TEST_ONLY=two matches none "
            "of the checks exactly (the strict profile's checks need --strict); pass "
            "--allow-empty to allow an empty selection\n");
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(
      test::run_on(kTable, {"-q", "--allow-empty"}, {}, {{"TESTBRIDGE_TEST_ONLY", "six"}}).status,
      0);
}

// A path as the reports show it, with '/' for the separator whatever the platform's is.
std::string generic(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// A path inside a folder the runner removes after the test is named from the variable that
// names the folder; every path is shown without its dot parts.
TEST(ShownPath, NamesARunnersFolderByItsVariableAndShowsNormalPaths) {
  const std::vector<RunnerFolder> folders = {{"TEST_TMPDIR", "/sandbox/tmp"},
                                             {"TEST_SRCDIR", "/sandbox/runfiles/"}};
  struct Case {
    std::filesystem::path path;
    std::vector<RunnerFolder> folders;
    std::string text;
    std::string shell;  // for a path named from a variable; empty: no such path
  };
  const Case cases[] = {
      {"/work/tools/./x", {}, "/work/tools/x", ""},
      {"/work/junit/../tools/x", folders, "/work/tools/x", ""},
      {"tools/./x", {}, "tools/x", ""},
      {"./x", {}, "./x", ""},
      {"nerb-acceptance", folders, "nerb-acceptance", ""},
      {"/sandbox/runfiles/_main/tools/./x", folders, "$TEST_SRCDIR/_main/tools/x",
       "\"$TEST_SRCDIR\"/_main/tools/x"},
      {"/sandbox/tmp/my tool", folders, "$TEST_TMPDIR/my tool", "\"$TEST_TMPDIR\"'/my tool'"},
      {"/sandbox/tmp", folders, "$TEST_TMPDIR", "\"$TEST_TMPDIR\""},
      // Beside a folder, not inside it.
      {"/sandbox/tmpx/tool", folders, "/sandbox/tmpx/tool", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const ShownPath shown = shown_path(c.path, c.folders);
    EXPECT_EQ(generic(shown.text), c.text);
    EXPECT_EQ(shown.vanishes(), !c.shell.empty());
    if (shown.vanishes()) {
      EXPECT_EQ(shell_form(shown), c.shell);
    }
  }
}

void fails() {
  test::fail_with("failed");
}

// Neither the rerun hint nor the reports' tool name a path in the runner's sandbox: under a
// runner that names its test, the hint reruns the check through it.
TEST(TestRunnerEnv, ReportsNameNoPathOfTheRunnersSandbox) {
  const platform::TempDir dir = platform::TempDir::create("nerb-runner-paths-");
  const std::filesystem::path runfiles = dir.path() / "runfiles";
  const std::string tool = (runfiles / "_main" / "tools" / "." / "nerb").string();
  const std::string junit = (dir.path() / "report.xml").string();
  const harness::CheckEntry table[] = {test::entry("a_fails", fails)};
  struct Case {
    std::vector<EnvVar> environment;
    std::string hint;
  };
  const Case cases[] = {
      {{{"TEST_SRCDIR", runfiles.string()}, {"TEST_TARGET", "//acceptance:checks"}},
       "rerun the failed checks with:\n"
       "    bazel test //acceptance:checks --test_filter=a_fails --test_arg=--exact\n"},
      {{{"TEST_SRCDIR", runfiles.string()}},
       "rerun the failed checks with:\n"
       "    nerb-acceptance --tool \"$TEST_SRCDIR\"/_main/tools/nerb --exact a_fails\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    const test::HarnessRun run = test::run_on(
        table, {"--tool", tool, "--color", "never", "--junit", junit}, {}, c.environment);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(c.hint), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(runfiles.string()), std::string::npos) << run.out;
    std::stringstream xml;
    xml << std::ifstream(junit).rdbuf();
    EXPECT_NE(xml.str().find("<property name=\"tool\" value=\"$TEST_SRCDIR/_main/tools/nerb\"/>"),
              std::string::npos)
        << xml.str();
  }
  // Outside the runner's folders, a path is the normal form of the one given, even with a
  // runner's target.
  const test::HarnessRun outside = test::run_on(
      table, {"--tool", "/opt/junit/../tools/nerb", "--color", "never", "--format", "json"}, {},
      {{"TEST_SRCDIR", runfiles.string()}, {"TEST_TARGET", "//acceptance:checks"}});
  EXPECT_EQ(generic(test::json_lines(outside.out).front().at("tool")), "/opt/tools/nerb");
  const test::HarnessRun plain =
      test::run_on(table, {"--tool", "/opt/junit/../tools/nerb", "--color", "never"});
  const std::string normal =
      platform::path_to_utf8(std::filesystem::path("/opt/tools/nerb").make_preferred());
  EXPECT_NE(plain.out.find("    nerb-acceptance --tool " + report::shell_quoted(normal) +
                           " --exact a_fails\n"),
            std::string::npos)
      << plain.out;
}

}  // namespace
}  // namespace nerb::harness
