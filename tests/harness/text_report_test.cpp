/*
 * Feeds hand-made check results to the pretty and terse reporters through their common interface
 * and compares the text that lands in a string stream. A run is reported in order: run_started,
 * then the checks' starts and finishes, then run_finished with the totals, which brings out the
 * closing summary. Durations are fixed, so whole outputs can be compared byte for byte. Two tests
 * stand apart: one checks the colour decision alone, the other drives the harness from its
 * arguments and has to allow for a real elapsed time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>

#include "report/color.h"
#include "report/text_reporter.h"
#include "tests/harness/harness_run.h"

namespace nerb::harness {
namespace {

using std::chrono::milliseconds;

// `position` is the check's place in the table, not its place in the finishing order; the failures
// section is sorted by it.
report::CheckResult passed(std::string_view name, std::size_t position, milliseconds duration) {
  return report::CheckResult{name, position, report::Outcome::passed, duration, ""};
}

report::CheckResult failed(std::string_view name, std::size_t position, milliseconds duration,
                           std::string message) {
  return report::CheckResult{name, position, report::Outcome::failed, duration, std::move(message)};
}

// Three checks finishing out of table order: the lines follow the finishing order, the
// failures section the table order.
void feed_mixed_run(report::Reporter& reporter) {
  reporter.run_started(3, 1);
  for (std::string_view name : {"a_slow_failure", "b_quick_failure", "c_passes"}) {
    reporter.check_started(name);
  }
  // Position 1 finishes before position 0, so a reporter that listed failures as they arrive would
  // put b_quick_failure first and miss the expected summary.
  reporter.check_finished(failed("b_quick_failure", 1, milliseconds(4), "stop failed"));
  reporter.check_finished(passed("c_passes", 2, milliseconds(1234)));
  // An exit-code failure's form: its line breaks are the suite's.
  report::CheckResult exit_code =
      failed("a_slow_failure", 0, milliseconds(2046), "deliver failed\n  left: 1\n right: 0\n");
  // This message ends in a line break and "stop failed" does not, yet the expected summary has
  // exactly one blank line after each.
  exit_code.message_lines_own = true;
  reporter.check_finished(exit_code);
  // The counts are passed, failed and filtered out. Times are rounded to hundredths, not cut off:
  // 2046 ms must read 2.05s, while 1234 ms reads 1.23s and 4 ms reads 0.00s.
  report::RunTotals totals{1, 2, 1, milliseconds(2046), {}};
  reporter.run_finished(totals);
}

// Shared by the pretty and terse tests, so the two formats may differ only in what comes before
// it. The leading line break makes the blank line after the last check line or the row of marks.
constexpr std::string_view kMixedRunSummary =
    "\n"
    "failures:\n"
    "\n"
    "---- a_slow_failure ----\n"
    "deliver failed\n"
    "  left: 1\n"
    " right: 0\n"
    "\n"
    "---- b_quick_failure ----\n"
    "stop failed\n"
    "\n"
    "failures:\n"
    "    a_slow_failure\n"
    "    b_quick_failure\n"
    "\n"
    "test result: FAILED. 1 passed, 2 failed, 1 filtered out; finished in 2.05s\n";

TEST(PrettyReport, LinesInFinishingOrderFailuresInTableOrder) {
  std::ostringstream out;
  report::PrettyReporter reporter(out, false);
  feed_mixed_run(reporter);
  EXPECT_EQ(out.str(),
            "running 3 checks\n"
            "check b_quick_failure ... FAILED (0.00s)\n"
            "check c_passes ... ok (1.23s)\n"
            "check a_slow_failure ... FAILED (2.05s)\n" +
                std::string(kMixedRunSummary));
}

TEST(TerseReport, OneMarkPerCheckThenTheSameSummary) {
  std::ostringstream out;
  report::TerseReporter reporter(out, false);
  feed_mixed_run(reporter);
  // The marks follow the finishing order: b_quick_failure F, c_passes a dot, a_slow_failure F.
  EXPECT_EQ(out.str(), "running 3 checks\nF.F\n" + std::string(kMixedRunSummary));
}

TEST(PrettyReport, PassingRunHasNoFailuresSection) {
  std::ostringstream out;
  report::PrettyReporter reporter(out, false);
  reporter.run_started(1, 0);
  reporter.check_started("only");
  reporter.check_finished(passed("only", 0, milliseconds(10)));
  // The run's 20 ms differ from the check's 10 ms, so the two times can't be swapped unnoticed.
  reporter.run_finished(report::RunTotals{1, 0, 0, milliseconds(20), {}});
  EXPECT_EQ(out.str(),
            "running 1 check\n"
            "check only ... ok (0.01s)\n"
            "\n"
            "test result: ok. 1 passed, 0 failed, 0 filtered out; finished in 0.02s\n");
}

TEST(PrettyReport, NamesChecksWhoseProcessesWereEnded) {
  std::ostringstream out;
  report::PrettyReporter reporter(out, false);
  reporter.run_started(2, 0);
  reporter.check_finished(passed("poll_check", 0, milliseconds(10)));
  reporter.check_finished(passed("spool_check", 1, milliseconds(10)));
  // These leftovers carry a name and a count but no process details, so each gives just its one
  // note line.
  reporter.run_finished(
      report::RunTotals{2, 0, 0, milliseconds(20), {{"poll_check", 1}, {"spool_check", 2}}});
  EXPECT_NE(out.str().find("\nnote: ended 1 process(es) left running by poll_check\n"
                           "note: ended 2 process(es) left running by spool_check\n"),
            std::string::npos)
      << out.str();
}

// However many processes a check leaves and however long their command lines, the notes name
// a bounded few, each bounded, and count the rest.
TEST(PrettyReport, NamesABoundedFewOfManyLeftProcesses) {
  report::Leftover left{"spawner", 40};
  for (std::int64_t pid = 1; pid <= 40; ++pid) {
    report::LeftProcess process;
    process.pid = pid;
    // The escape byte would reach the terminal and the line break would start a line that looks
    // like a result, unless both are escaped on output.
    process.command_line = "sh -c \x1b[8m" + std::string(100000, 'x') + "\ntest result: ok";
    process.from = report::LeftFrom::process_group;
    process.runs = {report::RunRef{1, {"setup", "x"}}};
    left.processes.push_back(std::move(process));
  }
  std::ostringstream out;
  report::PrettyReporter reporter(out, false);
  reporter.run_started(1, 0);
  reporter.check_finished(passed("spawner", 0, milliseconds(10)));
  reporter.run_finished(report::RunTotals{1, 0, 0, milliseconds(20), {left}});
  const std::string text = out.str();
  // Printed whole, the 40 command lines would come to about 4 MB.
  EXPECT_LT(text.size(), 16u * 1024) << text.size();
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // The genuine totals line goes on with ". 1 passed" after "ok", so only a raw line break from a
  // command line could match here.
  EXPECT_EQ(text.find("\ntest result: ok\n"), std::string::npos);
  // The cut is counted before escaping: "sh -c " is 6 bytes, the escape byte and "[8m" are 4, and
  // 246 x's bring it to 256. The escape byte then prints as four characters.
  EXPECT_NE(text.find("\n  pid 16: sh -c \\x1b[8m" + std::string(246, 'x') + "[... "),
            std::string::npos)
      << text.substr(0, 2000);
  // Sixteen processes are listed, so 40 - 16 = 24 are left for the closing count.
  EXPECT_EQ(text.find("\n  pid 17: "), std::string::npos);
  EXPECT_NE(text.find("\n  ... and 24 more not listed\n"), std::string::npos);
}

TEST(PrettyReport, ColoursOutcomeWordsWhenAsked) {
  std::ostringstream out;
  report::PrettyReporter reporter(out, true);
  feed_mixed_run(reporter);
  const std::string text = out.str();
  // The reset comes straight after the word, so the time and the rest of the line stay uncoloured.
  EXPECT_NE(text.find("check c_passes ... \x1b[32mok\x1b[0m (1.23s)\n"), std::string::npos);
  EXPECT_NE(text.find("check b_quick_failure ... \x1b[31mFAILED\x1b[0m (0.00s)\n"),
            std::string::npos);
  EXPECT_NE(text.find("test result: \x1b[31mFAILED\x1b[0m. 1 passed"), std::string::npos);
}

TEST(Colour, AutoNeedsATerminalWithoutNoColorOrDumbTerm) {
  struct Case {
    ColorMode mode;
    TerminalInfo terminal;
    bool coloured;
  };
  // The automatic rows start from a plain terminal and spoil one condition at a time. The last two
  // rows set every condition against the explicit mode, which must still win.
  const Case cases[] = {
      {ColorMode::automatic, {true, false, false}, true},
      {ColorMode::automatic, {false, false, false}, false},
      {ColorMode::automatic, {true, true, false}, false},
      {ColorMode::automatic, {true, false, true}, false},
      {ColorMode::always, {false, true, true}, true},
      {ColorMode::never, {true, false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.mode) << " terminal=" << c.terminal.stdout_is_terminal
                 << " no_color=" << c.terminal.no_color << " dumb=" << c.terminal.dumb_terminal);
    EXPECT_EQ(use_color(c.mode, c.terminal), c.coloured);
  }
}

// The whole road, from the command line to the totals line.
TEST(PrettyReport, WholeRunEndsWithTheTotalsLine) {
  const harness::CheckEntry table[] = {
      test::entry("fails", test::failing_check),
      test::entry("passes", test::passing_check),
      test::entry("skipped", test::passing_check),
  };
  // The terminal is described by hand, so the colour expected below doesn't depend on where the
  // tests run.
  const TerminalInfo terminal{true, false, false};
  const test::HarnessRun run = test::run_on(table, {"--skip", "skipped"}, terminal);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = test::lines_of(run.out);
  // Fatal, because the indexing and back() below need the lines to exist.
  ASSERT_GE(lines.size(), 2u);
  // The header names the tool under test and where its path came from.
  EXPECT_EQ(lines[0], "tool under test: /fixed/tool (fixed at build time)");
  EXPECT_TRUE(lines[1].starts_with("running 2 checks")) << lines[1];
  // The elapsed time is real, so only its shape is matched; regex_match still requires the whole
  // line to fit.
  EXPECT_TRUE(std::regex_match(
      lines.back(), std::regex("test result: \x1b\\[31mFAILED\x1b\\[0m\\. 1 passed, 1 failed, "
                               "1 filtered out; finished in [0-9]+\\.[0-9]{2}s")))
      << lines.back();
  EXPECT_NE(run.out.find("---- fails ----\n" + std::string(test::kFailingMessage) + "\n"),
            std::string::npos)
      << run.out;
}

// An expected line escapes the needle it was noted with once, in pretty and terse alike.
TEST(TextReports, ShowAnExpectedLineWithItsNeedleEscapedOnce) {
  // A raw string: the two backslashes and the \t are literal characters here. The needle set below
  // holds one backslash and a real tab, so escaping once gives this text, and escaping twice would
  // double the backslashes again.
  const std::string noted = R"("C:\\perches\tready" in stdout of [1])";
  for (const bool terse : {false, true}) {
    SCOPED_TRACE(terse ? "terse" : "pretty");
    std::ostringstream out;
    std::unique_ptr<report::Reporter> reporter;
    if (terse) {
      reporter = std::make_unique<report::TerseReporter>(out, false);
    } else {
      reporter = std::make_unique<report::PrettyReporter>(out, false);
    }
    reporter->run_started(1, 0);
    reporter->check_started("looks_for_a_path");
    report::CheckResult result = failed("looks_for_a_path", 0, milliseconds(1), "not there");
    auto transcript = std::make_shared<report::Transcript>();
    report::Expectation expectation;
    expectation.needles = {"C:\\perches\tready"};
    // The 1 and the stream name are what the line shows as "stdout of [1]".
    expectation.judged = report::TextSource{1, report::StreamName::standard_output, 0, 0};
    transcript->add_expectation(expectation);
    result.transcript = transcript;
    reporter->check_finished(result);
    reporter->run_finished(report::RunTotals{0, 1, 0, milliseconds(1), {}});
    // The line breaks at both ends pin the whole line, so extra text before or after it fails too.
    EXPECT_NE(out.str().find("\nexpected: " + noted + "\n"), std::string::npos) << out.str();
  }
}

}  // namespace
}  // namespace nerb::harness
