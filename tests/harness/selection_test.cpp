#include <gtest/gtest.h>

#include "tests/harness/harness_run.h"

namespace nerb::harness {
namespace {

const frame::CheckEntry kTable[] = {
    testing::entry("native_list_empty", testing::failing_check),
    testing::entry("native_reply", testing::failing_check),
    testing::entry("native_reply_without_my_id", testing::failing_check),
    testing::entry("native_setup", testing::failing_check),
};

struct ListCase {
  std::vector<std::string> args;
  std::vector<std::string> listed;
};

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
    const testing::HarnessRun run = testing::run_on(kTable, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, listing(c.listed));
    EXPECT_EQ(run.err, "");
  }
}

TEST(Selection, TerseListHasNoCountLine) {
  const testing::HarnessRun run = testing::run_on(kTable, {"--list", "-q", "setup"});
  EXPECT_EQ(run.out, "native_setup: test\n");
}

// A run takes exactly the selected checks and counts the rest as filtered out.
TEST(Selection, RunTakesOnlySelectedChecks) {
  const frame::CheckEntry table[] = {
      testing::entry("alpha", testing::passing_check),
      testing::entry("alpha_fails", testing::failing_check),
      testing::entry("beta", testing::passing_check),
  };
  const testing::HarnessRun run =
      testing::run_on(table, {"alpha", "--skip", "fails", "--format", "json"});
  EXPECT_EQ(run.status, 0);
  const auto events = testing::finish_events(run.out);
  ASSERT_EQ(events.size(), 1u) << run.out;
  EXPECT_EQ(events.begin()->first, "alpha");
  const auto lines = testing::json_lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().at("test_count"), 1);
  EXPECT_EQ(lines.back().at("filtered_out"), 2);
}

frame::CheckEntry opt_in(std::string_view name, frame::CheckFn fn) {
  frame::CheckEntry entry = testing::entry(name, fn);
  entry.opt_in = true;
  return entry;
}

// A table with opt-in checks among the others, in name order as the suite's table is.
const frame::CheckEntry kStrictTable[] = {
    testing::entry("native_setup", testing::failing_check),
    testing::entry("native_stop_all", testing::failing_check),
    opt_in("strict_stop_all_offline", testing::failing_check),
    opt_in("strict_stop_unknown", testing::failing_check),
};

// Opt-in checks are out of reach without --strict, whatever names the command line gives;
// with it they are selected like the others.
TEST(Selection, OptInChecksNeedStrict) {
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
    const testing::HarnessRun run = testing::run_on(kStrictTable, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, listing(c.listed));
  }
}

// Without --strict a run counts opt-in checks neither as run nor as filtered out: the totals
// are those of a table without them. With it, they count like any other check.
TEST(Selection, OptInChecksCountOnlyWithStrict) {
  const frame::CheckEntry table[] = {
      testing::entry("alpha", testing::passing_check),
      testing::entry("beta", testing::passing_check),
      opt_in("strict_alpha", testing::failing_check),
  };
  struct CountCase {
    std::vector<std::string> args;
    int status;
    int test_count;
    int filtered_out;
  };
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
    const testing::HarnessRun run = testing::run_on(table, args);
    EXPECT_EQ(run.status, c.status);
    const auto lines = testing::json_lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().at("test_count"), c.test_count);
    EXPECT_EQ(lines.back().at("filtered_out"), c.filtered_out);
  }
}

}  // namespace
}  // namespace nerb::harness
