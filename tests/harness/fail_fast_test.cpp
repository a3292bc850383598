// --fail-fast: once a check has failed no further one starts; those running finish and are
// reported, and every format names the rest as not run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/temp_dir.h"
#include "tests/harness/harness_run.h"

namespace nerb::test {
namespace {

void passes_slowly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

// Two at a time: the slow one runs beside the one that fails at once, the last two wait.
const harness::CheckEntry kTable[] = {
    entry("a_fails", failing_check), entry("b_slow_passes", passes_slowly),
    entry("c_later", passing_check), entry("d_later", passing_check)};

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FailFast, RunningChecksFinishAndTheRestAreNotRunInEveryFormat) {
  const platform::TempDir dir = platform::TempDir::create("nerb-fail-fast-");
  const std::filesystem::path junit = dir.path() / "report.xml";
  const std::vector<std::string> common = {"--fail-fast", "--test-threads", "2", "--junit",
                                           junit.string()};
  const std::string summary =
      "stopped after a_fails failed (--fail-fast): 2 checks not run: "
      "c_later, d_later\n";
  for (const std::string format : {"pretty", "terse"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--format", format, "--color", "never"});
    const HarnessRun run = run_on(kTable, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(summary), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 passed, 1 failed, 0 filtered out, 2 not run; finished"),
              std::string::npos)
        << run.out;
  }

  std::vector<std::string> args = common;
  args.insert(args.end(), {"--format", "json"});
  const HarnessRun run = run_on(kTable, args);
  EXPECT_EQ(run.status, 1);
  const auto finished = finish_events(run.out);
  ASSERT_EQ(finished.size(), 2u) << run.out;
  EXPECT_EQ(finished.at("a_fails").at(0).at("event"), "failed");
  EXPECT_EQ(finished.at("b_slow_passes").at(0).at("event"), "ok");
  for (const nlohmann::json& event : json_lines(run.out)) {
    EXPECT_FALSE(event.value("name", "") == "c_later") << "c_later started: " << event;
  }
  const nlohmann::json totals = json_lines(run.out).back();
  EXPECT_EQ(totals.at("fail_fast_after"), "a_fails");
  EXPECT_EQ(totals.at("not_run"), nlohmann::json({"c_later", "d_later"}));

  const std::string xml = read_whole(junit);
  EXPECT_NE(xml.find(R"(tests="4" failures="1" errors="0" skipped="2")"), std::string::npos) << xml;
  for (const std::string name : {"c_later", "d_later"}) {
    EXPECT_NE(xml.find("<testcase name=\"" + name +
                       "\" classname=\"nerb-acceptance\" time=\"0.000\">\n      <skipped "
                       "message=\"not run: the run stopped after a_fails failed (--fail-fast)\"/>"),
              std::string::npos)
        << xml;
  }

  // Without it every check runs, and no report speaks of checks not run.
  const HarnessRun all = run_on(kTable, {"--test-threads", "2", "--format", "json"});
  EXPECT_EQ(finish_events(all.out).size(), 4u) << all.out;
  EXPECT_FALSE(json_lines(all.out).back().contains("not_run")) << all.out;
}

// With --repeat, no later run starts either: what never ran in any run is not run.
TEST(FailFast, StopsTheRepeatingToo) {
  const HarnessRun run =
      run_on(kTable, {"--fail-fast", "--repeat", "3", "--test-threads", "1", "--format", "json"});
  EXPECT_EQ(run.status, 1);
  const auto finished = finish_events(run.out);
  ASSERT_EQ(finished.size(), 1u) << run.out;
  EXPECT_EQ(finished.at("a_fails").at(0).at("repeats").at("runs"), 1);
  EXPECT_EQ(json_lines(run.out).back().at("not_run"),
            nlohmann::json({"b_slow_passes", "c_later", "d_later"}));
}

}  // namespace
}  // namespace nerb::test
