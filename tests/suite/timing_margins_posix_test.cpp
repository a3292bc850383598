// Timing margins against the reference tool and against one that registers its receiver late
// but within the settle: the suite run as a process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include "platform/temp_dir.h"
#include "tests/suite/late_receiver_tool.h"

namespace nerb::test {
namespace {

const std::string kPollCheck = "native_poll_and_deliver";
const std::string kDeferredCheck = "deferred_send_does_not_wake_idle_poll";

TEST(TimingMargins, ALateButInTimeReceiverPassesWithANote) {
  const platform::TempDir dir = platform::TempDir::create("nerb-late-tool-");
  // The sleep of 350 ms delays the receiver's registration, which still falls within the 500 ms
  // settle that the note names.
  const auto tool = write_tool(dir.path(), late_receiver_tool("    sleep 0.35"));
  const SuiteOutcome run = run_suite_on_tool(tool, {"--exact", kPollCheck});
  ASSERT_EQ(run.status, 0) << shown(run);
  std::smatch found;
  // The first group takes the time used and the second the time left. The check's name goes into
  // the pattern unescaped, which works because it holds only letters and underscores.
  const std::regex note("note: " + kPollCheck +
                        " passed close to a time limit: settle used ([0-9]+) ms of 500 ms, "
                        "([0-9]+) ms left\n");
  ASSERT_TRUE(std::regex_search(run.out, found, note)) << shown(run);
  // sleep waits for at least the time asked, so 350 is a firm lower bound.
  EXPECT_GE(std::stoi(found[1]), 350);
  // Used and left make up the allowance, give or take the rounding down of each.
  EXPECT_NEAR(std::stoi(found[1]) + std::stoi(found[2]), 500, 1);
}

TEST(TimingMargins, TheReferenceToolPassesWithRoomAndNoNote) {
  const SuiteOutcome text =
      run_suite_on_tool(reference_tool_path(), {"--exact", kPollCheck, kDeferredCheck});
  ASSERT_EQ(text.status, 0) << shown(text);
  EXPECT_EQ(text.out.find("note:"), std::string::npos) << shown(text);

  const SuiteOutcome json = run_suite_on_tool(
      reference_tool_path(), {"--format", "json", "--exact", kPollCheck, kDeferredCheck});
  ASSERT_EQ(json.status, 0) << shown(json);
  std::map<std::string, nlohmann::json> margins;
  std::istringstream lines(json.out);
  for (std::string line; std::getline(lines, line);) {
    // Throws on a line that isn't JSON, so stray text in the output fails the test.
    const auto event = nlohmann::json::parse(line);
    if (event.contains("margins")) margins[event.at("name")] = event.at("margins");
  }
  // Comes before the lookups because operator[] on the map would quietly add an empty entry for a
  // missing check.
  ASSERT_EQ(margins.size(), 2u) << json.out;
  EXPECT_EQ(margins[kPollCheck].size(), 1u);
  EXPECT_EQ(margins[kPollCheck][0].at("step"), "settle");
  // Stops here unless a second step exists, as the next lines read index 1.
  ASSERT_EQ(margins[kDeferredCheck].size(), 2u) << json.out;
  EXPECT_EQ(margins[kDeferredCheck][1].at("step"), "wake");
  EXPECT_EQ(margins[kDeferredCheck][1].at("allowance_ms"), 2000);
  for (const auto& [check, steps] : margins) {
    for (const nlohmann::json& step : steps) {
      SCOPED_TRACE(check + " " + step.dump());
      ASSERT_TRUE(step.at("used_ms").is_number());
      // Room means at most half the allowance: 250 ms of a 500 ms settle, 1000 ms of the 2000 ms
      // wake. The late tool above, at 350 ms, would fail this.
      EXPECT_LE(step.at("used_ms").get<int>() * 2, step.at("allowance_ms").get<int>());
    }
  }
}

}  // namespace
}  // namespace nerb::test
