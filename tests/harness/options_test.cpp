/*
 * Checks the harness's command line at two levels. The parsing tests call parse_options directly
 * and look at the Options it returns. The others send arguments through run_on with a small fake
 * table and compare the exit status, the output and the error stream of a whole run. Help and
 * version use a table whose only check fails, so starting it would show in the status. Larger sets
 * of cases sit in tables, and SCOPED_TRACE prints a row's arguments when it fails.
 */
#include "harness/options.h"

#include <gtest/gtest.h>

#include <functional>

#include "harness/harness.h"
#include "tests/harness/harness_run.h"

namespace nerb::harness {
namespace {

// The expected value is built by applying the edit to a default Options, so a row states only what
// its arguments change and also requires the other compared fields to stay at their defaults.
struct ParseCase {
  std::vector<std::string> args;
  std::function<void(Options&)> expect;  // changes from the defaults
};

TEST(ParseOptions, ReadsEachOptionInBothForms) {
  // Some rows fix a rule beyond the two forms. "--junit=r=1.xml" is split at its first '=', so the
  // value keeps the second. In "-q --format=pretty" the later option wins. 2147483647 is the
  // largest timeout accepted; the usage errors below refuse the next number.
  const ParseCase cases[] = {
      {{}, [](Options&) {}},
      {{"setup", "deliver"},
       [](Options& o) {
         o.filters = {"setup", "deliver"};
       }},
      {{"--exact", "setup"},
       [](Options& o) {
         // --exact takes no value, so the word after it is a filter.
         o.exact = true;
         o.filters = {"setup"};
       }},
      {{"--skip", "a", "--skip=b"},
       [](Options& o) {
         // A repeated --skip adds to the list instead of replacing it.
         o.skips = {"a", "b"};
       }},
      {{"--list"}, [](Options& o) { o.list = true; }},
      {{"--repeat", "4"}, [](Options& o) { o.repeat = 4; }},
      {{"--repeat=1"}, [](Options& o) { o.repeat = 1; }},
      {{"--partition", "2/3"},
       [](Options& o) {
         // The command line counts parts from 1 and Partition from 0, so 2/3 is stored as {1, 3}.
         o.partition = Partition{1, 3};
       }},
      {{"--partition=1/1"},
       [](Options& o) {
         // The smallest valid partition: one part, which is the whole selection.
         o.partition = Partition{0, 1};
       }},
      {{"--strict", "stop"},
       [](Options& o) {
         o.strict = true;
         o.filters = {"stop"};
       }},
      {{"--help"}, [](Options& o) { o.help = true; }},
      {{"--fail-fast"}, [](Options& o) { o.fail_fast = true; }},
      {{"-h"}, [](Options& o) { o.help = true; }},
      {{"--test-threads", "3"}, [](Options& o) { o.test_threads = 3; }},
      {{"--test-threads=1"}, [](Options& o) { o.test_threads = 1; }},
      {{"-q"}, [](Options& o) { o.format = ReportFormat::terse; }},
      {{"--quiet"}, [](Options& o) { o.format = ReportFormat::terse; }},
      {{"--format", "json"}, [](Options& o) { o.format = ReportFormat::json; }},
      {{"--format=terse"}, [](Options& o) { o.format = ReportFormat::terse; }},
      {{"-q", "--format=pretty"}, [](Options& o) { o.format = ReportFormat::pretty; }},
      {{"--color", "never"}, [](Options& o) { o.color = ColorMode::never; }},
      {{"--color=always"}, [](Options& o) { o.color = ColorMode::always; }},
      {{"--junit", "out/report.xml"}, [](Options& o) { o.junit_path = "out/report.xml"; }},
      {{"--junit=r=1.xml"}, [](Options& o) { o.junit_path = "r=1.xml"; }},
      {{"--timeout", "0"}, [](Options& o) { o.timeout = std::chrono::seconds(0); }},
      {{"--timeout=2147483647"}, [](Options& o) { o.timeout = std::chrono::seconds(2147483647); }},
      {{"--output-limit", "0"}, [](Options& o) { o.output_limit_mib = 0; }},
      {{"--output-limit=1024"}, [](Options& o) { o.output_limit_mib = 1024; }},
      {{"--tool", "/opt/nerb"}, [](Options& o) { o.tool_path = "/opt/nerb"; }},
      {{"--tool=/opt/a b/nerb"}, [](Options& o) { o.tool_path = "/opt/a b/nerb"; }},
      {{"-", "--", "--exact", "-q"},
       [](Options& o) {
         // A lone "-" is a filter even before "--". The "--" itself is dropped, and what follows
         // it is taken as filters, even words that look like options.
         o.filters = {"-", "--exact", "-q"};
       }},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Options expected;
    c.expect(expected);
    EXPECT_EQ(parse_options(c.args), expected);
  }
}

// The table above starts from the same defaults that the parser does, so it would not notice a
// changed one. The numbers are fixed here instead.
TEST(ParseOptions, DefaultTimeoutIsOneMinuteAndOutputLimit96MiB) {
  EXPECT_EQ(parse_options({}).timeout, std::chrono::seconds(60));
  EXPECT_EQ(parse_options({}).output_limit_mib, 96u);
}

// The error line is held without its newline, which the test adds.
struct UsageCase {
  std::vector<std::string> args;
  std::string error_line;
};

// Through the whole harness: the fault is one line on the error stream, status 2, and
// nothing runs.
TEST(UsageErrors, EndWithStatusTwoAndOneLine) {
  // An unknown option is named without its "=value" part, and it wins over an earlier --help.
  // Numbers must be plain digits: a sign, a trailing space or a fraction is refused. A line break
  // in a quoted value is shown as \n, which keeps the error to one line. --repeat and --list clash
  // in either order.
  const UsageCase cases[] = {
      {{"--frob"}, "error: unknown option '--frob'"},
      {{"--frob=1"}, "error: unknown option '--frob'"},
      {{"-x"}, "error: unknown option '-x'"},
      {{"--help", "--frob"}, "error: unknown option '--frob'"},
      {{"--exact=yes"}, "error: --exact takes no value"},
      {{"--strict=1"}, "error: --strict takes no value"},
      {{"--skip"}, "error: --skip needs a value"},
      {{"--junit="}, "error: --junit needs a value"},
      {{"--test-threads"}, "error: --test-threads needs a value"},
      {{"--test-threads", "x"}, "error: --test-threads needs a positive number, got 'x'"},
      {{"--test-threads=0"}, "error: --test-threads needs a positive number, got '0'"},
      {{"--test-threads=-2"}, "error: --test-threads needs a positive number, got '-2'"},
      {{"--test-threads=+2"}, "error: --test-threads needs a positive number, got '+2'"},
      {{"--test-threads=2 "}, "error: --test-threads needs a positive number, got '2 '"},
      {{"--test-threads=99999999999999999999"},
       "error: --test-threads needs a positive number, got '99999999999999999999'"},
      {{"--timeout", "1.5"},
       "error: --timeout needs a whole number of seconds (0 for none), got '1.5'"},
      {{"--timeout=2147483648"},
       "error: --timeout needs a whole number of seconds (0 for none), got '2147483648'"},
      {{"--output-limit", "1.5"},
       "error: --output-limit needs a whole number of MiB (0 for no bound), got '1.5'"},
      {{"--output-limit=-1"},
       "error: --output-limit needs a whole number of MiB (0 for no bound), got '-1'"},
      {{"--output-limit=1099511627777"},
       "error: --output-limit needs a whole number of MiB (0 for no bound), got "
       "'1099511627777'"},
      {{"--format", "xml"}, "error: --format needs one of pretty, terse, json, got 'xml'"},
      {{"--format", "a\nb"}, "error: --format needs one of pretty, terse, json, got 'a\\nb'"},
      {{"--color=sometimes"}, "error: --color needs one of auto, always, never, got 'sometimes'"},
      // A value never swallows the next option.
      {{"--junit", "--list"},
       "error: --junit needs a value, got the option '--list' (write --junit=VALUE for a value "
       "that begins with '-')"},
      {{"--skip", "-q"},
       "error: --skip needs a value, got the option '-q' (write --skip=VALUE for a value that "
       "begins with '-')"},
      {{"--slow-note", "x"},
       "error: --slow-note needs a whole number of seconds (0 for none), got 'x'"},
      {{"--repeat", "0"}, "error: --repeat needs a positive number, got '0'"},
      {{"--repeat"}, "error: --repeat needs a value"},
      {{"--repeat=-1"}, "error: --repeat needs a positive number, got '-1'"},
      {{"--repeat", "2", "--list"}, "error: --repeat cannot be used with --list"},
      {{"--list", "--repeat=3"}, "error: --repeat cannot be used with --list"},
      {{"--partition"}, "error: --partition needs a value"},
      {{"--partition", "0/3"},
       "error: --partition needs K/N, part K of N with 1 <= K <= N (such as 2/3), got '0/3'"},
      {{"--partition", "4/3"},
       "error: --partition needs K/N, part K of N with 1 <= K <= N (such as 2/3), got '4/3'"},
      {{"--partition=1/0"},
       "error: --partition needs K/N, part K of N with 1 <= K <= N (such as 2/3), got '1/0'"},
      {{"--partition=3"},
       "error: --partition needs K/N, part K of N with 1 <= K <= N (such as 2/3), got '3'"},
      {{"--partition=1/2/3"},
       "error: --partition needs K/N, part K of N with 1 <= K <= N (such as 2/3), got '1/2/3'"},
      {{"--partition=count:1/2"},
       "error: --partition needs K/N, part K of N with 1 <= K <= N (such as 2/3), got "
       "'count:1/2'"},
  };
  // The check would pass if it ran, giving status 0 and a report on the output stream.
  const harness::CheckEntry table[] = {test::entry("a_check", test::passing_check)};
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const test::HarnessRun run = test::run_on(table, c.args);
    EXPECT_EQ(run.status, 2);
    // The whole stream is compared, so a second message, such as a warning about the tool, would
    // fail the row.
    EXPECT_EQ(run.err, c.error_line + "\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(Help, PrintsUsageAndRunsNothing) {
  const harness::CheckEntry table[] = {test::entry("a_check", test::failing_check)};
  const test::HarnessRun run = test::run_on(table, {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with("Usage: nerb-acceptance")) << run.out;
  // Six spaces come before an option with no short form, which lines it up with the long name in "
  // -q, --quiet".
  EXPECT_NE(run.out.find("\n      --strict "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n      --fail-fast         start no further check once one has failed"),
            std::string::npos)
      << run.out;
  // Every option's help starts in one column, its lines after the first under it.
  for (const std::string& line : test::lines_of(run.out)) {
    if (!line.starts_with("  -")) continue;
    SCOPED_TRACE(line);
    // Must stop the test when it fails, since the next two checks read up to index 26.
    ASSERT_GT(line.size(), 26u);
    // The text begins at index 26 after a gap of at least two spaces. "  -q, --quiet" is 13
    // characters long, so 13 spaces follow it.
    EXPECT_EQ(line.substr(24, 2), "  ");
    EXPECT_NE(line[26], ' ');
  }
  EXPECT_NE(run.out.find("  -q, --quiet             same as --format terse\n"), std::string::npos);
  EXPECT_NE(
      run.out.find("      --format FORMAT     pretty, terse or json (one JSON object a line)\n"
                   "      --junit FILE"),
      std::string::npos);
  EXPECT_TRUE(
      run.out.ends_with("\nTool fixed at build time: " + std::string(test::kFakeToolPath) + "\n"))
      << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(Version, PrintsTheSuitesVersionAndRunsNothing) {
  const harness::CheckEntry table[] = {test::entry("a_check", test::failing_check)};
  const test::HarnessRun run = test::run_on(table, {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "nerb-acceptance " + std::string(suite_version()) + "\n");
  // The comparison above takes the version from the same function on both sides, so it would hold
  // for an empty one too.
  EXPECT_FALSE(suite_version().empty());
}

TEST(EmptySelection, FailsWithItsOwnStatusNamingTheFiltersThatMatchedNothing) {
  // Both names contain "check" and differ in their first letter, so a filter or a skip can match
  // one, both or neither.
  const harness::CheckEntry table[] = {test::entry("a_check", test::passing_check),
                                       test::entry("b_check", test::passing_check)};
  struct Case {
    std::vector<std::string> args;
    int status;
    // The whole error stream with its newlines, unlike the single line in UsageCase.
    std::string err;
  };
  // 'c check' is quoted in the message because of its space. The hint about --strict appears only
  // when --strict was not given. "a_" is part of a_check but not its full name, so it matches
  // nothing under --exact; without --exact it matches, and --skip then removes that check, which
  // gets a message of its own. With --allow-empty the error stream stays empty: even the warning
  // about the tool is not given when no check is selected.
  const Case cases[] = {
      // One filter matched: a selection, not an error, with a word about the other (and about
      // the table's tool, which is not there).
      {{"a_chek", "b_"},
       0,
       "warning: no check matches the filter a_chek\nwarning: the tool /fixed/tool does not "
       "exist: every check will fail to start it\n"},
      {{"a_chek", "c check"},
       kEmptySelectionStatus,
       "error: no check selected: no check matches a_chek, 'c check' (the strict profile's "
       "checks need --strict); pass --allow-empty to allow an empty selection\n"},
      {{"--exact", "a_", "--strict"},
       kEmptySelectionStatus,
       "error: no check selected: no check matches a_ exactly; pass --allow-empty to allow an "
       "empty selection\n"},
      {{"a_", "--skip", "check"},
       kEmptySelectionStatus,
       "error: no check selected: --skip left out every check the filters matched; pass "
       "--allow-empty to allow an empty selection\n"},
      {{"nothing", "--allow-empty"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const test::HarnessRun run = test::run_on(table, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace nerb::harness
