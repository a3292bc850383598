/*
 * Checks how one timing margin is judged and shown. Each case goes through used_over_half,
 * margin_text, write_margins_json and thin_margin_notes, so that the verdict, the words, the JSON
 * and the note agree on the same margin.
 */
#include "report/timing_margin.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report/json_records.h"

namespace nerb::report {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

struct MarginCase {
  TimingMargin margin;
  bool over_half;
  std::string text;
  std::string json;
};

TEST(TimingMargin, HalfOfTheAllowanceIsTheLineForANote) {
  // Exactly half the allowance is still fine; one nanosecond more is not. The comparison uses the
  // full precision, while the figures shown are rounded down separately: 250 ms and 1 ns used
  // shows as 250 used and 249 left, which do not add up to 500. A sign that was never seen counts
  // as over half, and its used and left times are null in JSON.
  const MarginCase cases[] = {
      {{"settle", milliseconds(500), milliseconds(3)},
       false,
       "settle used 3 ms of 500 ms, 497 ms left",
       R"([{"step":"settle","allowance_ms":500,"used_ms":3,"left_ms":497}])"},
      {{"settle", milliseconds(500), milliseconds(250)},
       false,
       "settle used 250 ms of 500 ms, 250 ms left",
       R"([{"step":"settle","allowance_ms":500,"used_ms":250,"left_ms":250}])"},
      {{"settle", milliseconds(500), milliseconds(250) + nanoseconds(1)},
       true,
       "settle used 250 ms of 500 ms, 249 ms left",
       R"([{"step":"settle","allowance_ms":500,"used_ms":250,"left_ms":249}])"},
      {{"wake", milliseconds(2000), microseconds(1999999)},
       true,
       "wake used 1999 ms of 2000 ms, 0 ms left",
       R"([{"step":"wake","allowance_ms":2000,"used_ms":1999,"left_ms":0}])"},
      {{"wake", milliseconds(2000), std::nullopt},
       true,
       "wake: not seen within 2000 ms",
       R"([{"step":"wake","allowance_ms":2000,"used_ms":null,"left_ms":null}])"},
  };
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(used_over_half(c.margin), c.over_half);
    EXPECT_EQ(margin_text(c.margin), c.text);
    std::ostringstream json;
    JsonWriter writer(json);
    write_margins_json(writer, {c.margin});
    EXPECT_EQ(json.str(), c.json);
    const std::vector<std::string> notes = thin_margin_notes("a_check", {c.margin});
    if (c.over_half) {
      // The note reuses the margin's own text after the check's name, so a change to margin_text
      // changes the notes too.
      EXPECT_EQ(notes, std::vector<std::string>{"a_check passed close to a time limit: " + c.text});
    } else {
      EXPECT_TRUE(notes.empty());
    }
  }
}

}  // namespace
}  // namespace nerb::report
