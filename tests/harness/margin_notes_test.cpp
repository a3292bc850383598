// Timing margins in the reports, over a fake table whose checks record margins.
#include <gtest/gtest.h>

#include "tests/harness/harness_run.h"
#include "tests/harness/margin_table.h"

namespace nerb::test {
namespace {

using margin_table::kTable;

// 400 ms of 500 ms is past the half, 250 ms, above which a pass is noted.
constexpr std::string_view kCloseNote =
    "note: close_settle passed close to a time limit: settle used 400 ms of 500 ms, 100 ms left\n";

TEST(MarginNotes, OnlyAPassThatUsedOverHalfIsNoted) {
  for (const char* format : {"pretty", "terse"}) {
    SCOPED_TRACE(format);
    // Colour is off so that no escape codes break up the text searched for. The status is 1
    // because one check of the table fails on purpose.
    const HarnessRun run = run_on(kTable, {"--format", format, "--color", "never"});
    EXPECT_EQ(run.status, 1);
    // The note has to start a line and be followed by a blank one.
    EXPECT_NE(run.out.find(std::string("\n") + std::string(kCloseNote) + "\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("easy_settle passed close"), std::string::npos) << run.out;
    // A failure says why it failed; its margin is in the JSON report.
    EXPECT_EQ(run.out.find("late_and_failing passed close"), std::string::npos) << run.out;
  }
  // 100 ms of 500 ms is under half, so this run by itself prints no note.
  const HarnessRun easy = run_on(kTable, {"--exact", "easy_settle", "--color", "never"});
  EXPECT_EQ(easy.status, 0);
  EXPECT_EQ(easy.out.find("note:"), std::string::npos) << easy.out;
}

TEST(MarginNotes, JsonGivesEveryCheckItsMargins) {
  const HarnessRun run = run_on(kTable, {"--format", "json"});
  const auto events = finish_events(run.out);
  // Takes the first margin of the check's first finish event; at() throws if either is absent,
  // which fails the test.
  const auto margin_of = [&](const std::string& name) {
    return events.at(name).at(0).at("margins").at(0);
  };
  EXPECT_EQ(
      margin_of("close_settle"),
      nlohmann::json::parse(R"({"step":"settle","allowance_ms":500,"used_ms":400,"left_ms":100})"));
  // The time left is the allowance less the time used: 500 - 100 = 400.
  EXPECT_EQ(margin_of("easy_settle").at("left_ms"), 400);
  EXPECT_EQ(margin_of("late_and_failing").at("used_ms"), 450);
  // Without --repeat the key is absent.
  EXPECT_FALSE(events.at("close_settle").at(0).contains("repeats"));
}

}  // namespace
}  // namespace nerb::test
