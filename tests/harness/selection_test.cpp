/*
 * Feeds small fixed tables of checks to the harness under varied command lines and compares which
 * checks it selects. Listing tests match the printed text or JSON events exactly or field by
 * field, while run tests read the exit status and the counts in the first and last JSON lines.
 * Checks that must stay unselected are often failing ones, so running one by mistake would also
 * show in the exit status. The tables are only handed to the harness and each test makes its own
 * runs, so the tests depend on no order among themselves.
 */
#include <gtest/gtest.h>

#include "tests/harness/harness_run.h"

namespace nerb::harness {
namespace {

// One name, native_reply, is also the start of another, so substring and exact matching give
// different answers: the filter "reply" takes two checks, but "--exact native_reply" takes one.
const harness::CheckEntry kTable[] = {
    test::entry("native_list_empty", test::failing_check),
    test::entry("native_reply", test::failing_check),
    test::entry("native_reply_without_my_id", test::failing_check),
    test::entry("native_setup", test::failing_check),
};

// The arguments leave out --list, which the test loops insert; the names must stand in table
// order, whatever order the filters have.
struct ListCase {
  std::vector<std::string> args;
  std::vector<std::string> listed;
};

// Builds the complete expected output, so a stray line fails the comparison. One name gives
// "native_reply: test", a blank line and "1 check"; no names give just the blank line and "0
// checks".
std::string listing(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + ": test\n";
  text += '\n';
  text += std::to_string(names.size());
  text += names.size() == 1 ? " check\n" : " checks\n";
  return text;
}

// --list shows what a run would take, in table order, and runs none of it (every check in
// the table would fail).
TEST(Selection, ListShowsTheSelectedChecks) {
  // Several filters widen the selection, since a check needs to match only one, and --skip then
  // takes away from it. With --exact the skip must match whole names too: "--exact --skip reply"
  // removes nothing, because no check is called just "reply".
  const ListCase cases[] = {
      {{}, {"native_list_empty", "native_reply", "native_reply_without_my_id", "native_setup"}},
      {{"reply"}, {"native_reply", "native_reply_without_my_id"}},
      {{"setup", "list_"}, {"native_list_empty", "native_setup"}},
      {{"nothing_like_it"}, {}},
      {{"--exact", "native_reply"}, {"native_reply"}},
      {{"--exact", "reply"}, {}},
      {{"--exact", "native_setup", "native_reply"}, {"native_reply", "native_setup"}},
      {{"--skip", "reply"}, {"native_list_empty", "native_setup"}},
      {{"--skip=my_id", "--skip", "setup"}, {"native_list_empty", "native_reply"}},
      {{"reply", "--skip", "my_id"}, {"native_reply"}},
      {{"--exact", "--skip", "native_reply"},
       {"native_list_empty", "native_reply_without_my_id", "native_setup"}},
      {{"--exact", "--skip", "reply"},
       {"native_list_empty", "native_reply", "native_reply_without_my_id", "native_setup"}},
  };
  for (const ListCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--list");
    SCOPED_TRACE(::testing::PrintToString(args));
    const test::HarnessRun run = test::run_on(kTable, args);
    // Holds for the rows that list nothing as well: an empty listing succeeds.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, listing(c.listed));
    EXPECT_EQ(run.err, "");
  }
}

TEST(Selection, TerseListHasNoCountLine) {
  const test::HarnessRun run = test::run_on(kTable, {"--list", "-q", "setup"});
  EXPECT_EQ(run.out, "native_setup: test\n");
}

// A run takes exactly the selected checks and counts the rest as filtered out.
TEST(Selection, RunTakesOnlySelectedChecks) {
  // The filter "alpha" matches two of these by substring and --skip removes alpha_fails, which
  // leaves one check to run and two filtered out, beta among them.
  const harness::CheckEntry table[] = {
      test::entry("alpha", test::passing_check),
      test::entry("alpha_fails", test::failing_check),
      test::entry("beta", test::passing_check),
  };
  const test::HarnessRun run =
      test::run_on(table, {"alpha", "--skip", "fails", "--format", "json"});
  EXPECT_EQ(run.status, 0);
  const auto events = test::finish_events(run.out);
  // Stops the test here on a wrong size, because the next line dereferences begin(), which is
  // undefined on an empty map.
  ASSERT_EQ(events.size(), 1u) << run.out;
  EXPECT_EQ(events.begin()->first, "alpha");
  const auto lines = test::json_lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().at("test_count"), 1);
  EXPECT_EQ(lines.back().at("filtered_out"), 2);
}

harness::CheckEntry opt_in(std::string_view name, harness::CheckFn fn) {
  harness::CheckEntry entry = test::entry(name, fn);
  entry.opt_in = true;
  return entry;
}

// A table with opt-in checks among the others, in name order as the suite's table is.
const harness::CheckEntry kStrictTable[] = {
    test::entry("native_setup", test::failing_check),
    test::entry("native_stop_all", test::failing_check),
    opt_in("strict_stop_all_offline", test::failing_check),
    opt_in("strict_stop_unknown", test::failing_check),
};

// Opt-in checks are out of reach without --strict, whatever names the command line gives;
// with it they are selected like the others.
TEST(Selection, OptInChecksNeedStrict) {
  // Without --strict, "stop" lists one check although three names contain it, and even the exact
  // name of an opt-in check lists nothing.
  const ListCase cases[] = {
      {{}, {"native_setup", "native_stop_all"}},
      {{"stop"}, {"native_stop_all"}},
      {{"--exact", "strict_stop_unknown"}, {}},
      {{"--strict"},
       {"native_setup", "native_stop_all", "strict_stop_all_offline", "strict_stop_unknown"}},
      {{"--strict", "stop_all"}, {"native_stop_all", "strict_stop_all_offline"}},
      {{"--strict", "strict_"}, {"strict_stop_all_offline", "strict_stop_unknown"}},
      {{"--strict", "--exact", "strict_stop_unknown"}, {"strict_stop_unknown"}},
      {{"--strict", "--skip", "strict_"}, {"native_setup", "native_stop_all"}},
  };
  for (const ListCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--list");
    SCOPED_TRACE(::testing::PrintToString(args));
    const test::HarnessRun run = test::run_on(kStrictTable, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, listing(c.listed));
  }
}

// Without --strict a run counts opt-in checks neither as run nor as filtered out: the totals
// are those of a table without them. With it, they count like any other check.
TEST(Selection, OptInChecksCountOnlyWithStrict) {
  // The opt-in check is the only one that fails, so status 1 means that it ran.
  const harness::CheckEntry table[] = {
      test::entry("alpha", test::passing_check),
      test::entry("beta", test::passing_check),
      opt_in("strict_alpha", test::failing_check),
  };
  struct CountCase {
    std::vector<std::string> args;
    int status;
    int test_count;
    int filtered_out;
  };
  // For "--strict alpha", alpha and strict_alpha match and beta is filtered out, giving 2 and 1,
  // with status 1 from strict_alpha. The two counts add up to 2 without --strict and to 3 with it.
  const CountCase cases[] = {
      {{}, 0, 2, 0},
      {{"alpha"}, 0, 1, 1},
      {{"--strict"}, 1, 3, 0},
      {{"--strict", "alpha"}, 1, 2, 1},
      {{"--strict", "beta"}, 0, 1, 2},
  };
  for (const CountCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "json"});
    SCOPED_TRACE(::testing::PrintToString(args));
    const test::HarnessRun run = test::run_on(table, args);
    EXPECT_EQ(run.status, c.status);
    const auto lines = test::json_lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().at("test_count"), c.test_count);
    EXPECT_EQ(lines.back().at("filtered_out"), c.filtered_out);
  }
}

}  // namespace
}  // namespace nerb::harness

namespace nerb::harness {
namespace {

// A check's group is part of its event, where the table gives one.
TEST(Selection, JsonListIsOneDiscoveryEventPerCheck) {
  // Not const, unlike the other tables, because a group is set on one entry before the run.
  CheckEntry table[] = {test::entry("a_check", test::passing_check),
                        test::entry("b_check", test::passing_check),
                        test::entry("c_check", test::passing_check)};
  table[1].group = "messaging";
  const test::HarnessRun run = test::run_on(table, {"--list", "--format", "json", "b_", "c_"});
  EXPECT_EQ(run.status, 0);
  const std::vector<nlohmann::json> events = test::json_lines(run.out);
  ASSERT_EQ(events.size(), 4u) << run.out;
  // Compares the whole object, so an extra field in the opening event fails the test; the later
  // events are checked field by field.
  EXPECT_EQ(events[0], (nlohmann::json{{"type", "suite"}, {"event", "discovery"}}));
  EXPECT_EQ(events[1].at("type"), "test");
  EXPECT_EQ(events[1].at("event"), "discovered");
  EXPECT_EQ(events[1].at("name"), "b_check");
  EXPECT_EQ(events[1].at("group"), "messaging");
  EXPECT_EQ(events[1].at("ignore"), false);
  EXPECT_EQ(events[2].at("name"), "c_check");
  EXPECT_FALSE(events[2].contains("group")) << events[2];
  EXPECT_EQ(events[3].at("event"), "completed");
  // Counts the listed checks, not the table's three, as a_check matches neither filter.
  EXPECT_EQ(events[3].at("tests"), 2);
}

}  // namespace
}  // namespace nerb::harness
