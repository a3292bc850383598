/*
 * Sums up repeated runs of a check: the timing margins of the runs are folded into one spread for
 * each step, and failures are grouped by message with the numbers of their runs. The margin test
 * goes from per-run values through spread_margins to the sentence of spread_text. The tally tests
 * fill a RepeatTally by hand and hold it against both the plain message and the JSON, so the two
 * forms must tell the same facts. Runs are numbered from 1.
 */
#include "report/repeat_tally.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report/json_records.h"

namespace nerb::report {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(MarginSpread, LeastMedianAndMostOfTheRunsThatSawTheSign) {
  // No value for the time used means the sign was not seen within the allowance.
  const auto settle = [](std::optional<nanoseconds> used) {
    return TimingMargin{"settle", milliseconds(500), used};
  };
  const auto wake = [](int ms) {
    return TimingMargin{"wake", milliseconds(2000), milliseconds(ms)};
  };
  // One inner list for each run. A step missing from a run counts neither as seen nor as not seen,
  // so wake is told over 4 runs with no word of the fifth.
  const std::vector<std::vector<TimingMargin>> per_run = {
      {settle(milliseconds(40)), wake(100)},
      {settle(milliseconds(10))},  // a run that failed before its wake
      {settle(std::nullopt), wake(300)},
      {settle(milliseconds(460)), wake(200)},
      {settle(milliseconds(20)), wake(150)},
  };
  const std::vector<MarginSpread> spreads = spread_margins(per_run);
  ASSERT_EQ(spreads.size(), 2u);
  EXPECT_EQ(spreads[0].step, "settle");
  EXPECT_EQ(spreads[0].seen, 4u);
  EXPECT_EQ(spreads[0].not_seen, 1u);
  EXPECT_EQ(spreads[0].least, milliseconds(10));
  EXPECT_EQ(spreads[0].median, milliseconds(30));  // between 20 and 40
  EXPECT_EQ(spreads[0].most, milliseconds(460));
  // The least left is the allowance minus the longest use: 500 - 460 = 40 ms. The run that never
  // saw the sign stays out of these figures and gets its own clause.
  EXPECT_EQ(spread_text(spreads[0]),
            "settle: used 10 to 460 ms (median 30 ms) of 500 ms over 4 runs, least left 40 ms; "
            "not seen within it in 1 run");
  EXPECT_EQ(spreads[1].step, "wake");
  // Sorted, the uses are 100, 150, 200 and 300, and an even count takes the middle of the inner
  // two: (150 + 200) / 2 = 175.
  EXPECT_EQ(spreads[1].median, milliseconds(175));
  EXPECT_EQ(spread_text(spreads[1]),
            "wake: used 100 to 300 ms (median 175 ms) of 2000 ms over 4 runs, least left 1700 ms");

  // With no run that saw the sign there is no least, median or most to give, so the sentence falls
  // back to the allowance alone.
  const std::vector<MarginSpread> never = spread_margins({{settle(std::nullopt)}});
  EXPECT_EQ(spread_text(never.at(0)), "settle: allowance 500 ms, not seen within it in 1 run");
}

TEST(RepeatTally, NamesEachDistinctMessageWithItsRuns) {
  RepeatTally tally;
  tally.runs = 4;
  tally.failed = 3;
  // Run 2 passed and so appears under no message.
  tally.messages = {{"deliver failed", {1, 3}}, {"poll failed", {4}}};
  EXPECT_EQ(repeat_message(tally),
            "3 of 4 runs failed\n-- runs 1, 3:\ndeliver failed\n-- run 4:\npoll failed");
  std::ostringstream out;
  JsonWriter json(out);
  write_tally_json(json, tally);
  // The whole text is compared: margins is written even when empty, while kept homes and a first
  // difference leave no member when there are none.
  EXPECT_EQ(out.str(),
            R"({"runs":4,"failed":3,"messages":[{"message":"deliver failed","runs":[1,3]},)"
            R"({"message":"poll failed","runs":[4]}],"margins":[]})");
}

// Only the first message is kept whole; another is told by where it parts from the first.
TEST(RepeatTally, ShowsMessagesAfterTheFirstByTheirFirstDifference) {
  const std::string first = "deliver failed in /tmp/home-aaa\nsecond line";
  const std::string later = "deliver failed in /tmp/home-bbb\nsecond line";
  RepeatTally tally;
  tally.runs = 3;
  tally.failed = 3;
  tally.messages = {{first, {1}}, {"", {2, 3}}};
  tally.messages[0].first_run_number = 1;
  tally.messages[1].first_run_number = 2;
  // Worked out from both full texts, since the tally keeps the later one only as this difference.
  // They part after 28 equal bytes, which is offset 28 from zero but column 29 from one.
  tally.messages[1].difference = message_difference(first, later);
  // Runs 2 and 3 share a path here, yet each run is named with its own.
  tally.kept_homes = {{1, "/tmp/home-aaa"}, {2, "/tmp/home-bbb"}, {3, "/tmp/home-bbb"}};
  EXPECT_EQ(tally.messages[1].difference->at.offset, 28u);
  EXPECT_EQ(repeat_message(tally),
            "3 of 3 runs failed\n-- run 1:\n" + first +
                "\n-- runs 2, 3: differs from the message of run 1 at byte 28 (line 1, column 29) "
                "of its 43 bytes:\n\"deliver failed in /tmp/home-\" | \"bbb\\nsecond line\"");
  EXPECT_EQ(kept_homes_text(tally),
            "sandbox homes kept: run 1: /tmp/home-aaa; run 2: /tmp/home-bbb; run 3: /tmp/home-bbb");
  std::ostringstream out;
  JsonWriter json(out);
  write_tally_json(json, tally);
  EXPECT_NE(
      out.str().find(R"("size":43,"first_difference":{"offset":28,"line":1,"column":29,)"
                     R"("before":"deliver failed in /tmp/home-","after":"bbb\nsecond line"})"),
      std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find(R"("kept_homes":[{"run":1,"path":"/tmp/home-aaa"},)"), std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace nerb::report
