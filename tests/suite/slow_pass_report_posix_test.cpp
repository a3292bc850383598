// Passes that were slow: a tool far slower than a working one still passes, with a note that
// gives the figure in the pretty, terse, JSON and JUnit reports, and --repeat spreads the
// slowest step of each run; the reference tool gets no such note.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;

// What each format said of one check's pass.
struct PassReports {
  std::string pretty;
  std::string terse;
  std::string junit;
  nlohmann::json event;  // the check's "ok" event
};

PassReports pass_reports(const fs::path& tool, const std::string& check,
                         const std::vector<std::string>& extra = {}) {
  const platform::TempDir dir = platform::TempDir::create("nerb-slow-report-");
  const fs::path junit = dir.path() / "report.xml";
  PassReports reports;
  const auto run = [&](std::vector<std::string> format) {
    std::vector<std::string> args = {"--tool", tool.string(), "--exact", check, "--color", "never"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), format.begin(), format.end());
    const SuiteOutcome outcome = run_suite(SuiteLaunch{args, {}, {}});
    // A note, never a failure.
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    return outcome.out;
  };
  reports.pretty = run({"--junit", junit.string()});
  reports.junit = read_file(junit);
  reports.terse = run({"-q"});
  std::istringstream lines(run({"--format", "json"}));
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object() && event.value("name", "") == check && event.value("event", "") == "ok") {
      reports.event = event;
    }
  }
  return reports;
}

// `text` matched as it stands.
std::string regex_text(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([\[\]().+*?^$|{}\\])"), R"(\$&)");
}

std::string ref() {
  return reference_tool_path().string();
}

struct SlowCase {
  const char* label;
  const char* check;
  std::string script;        // after "#!/bin/sh"
  const char* note;          // the note up to its figure
  const char* after_figure;  // the note after it
  long long least_ms;        // the figure, at least
};

const SlowCase kSlowCases[] = {
    {"receiver hands out 5 s after the deliver", "native_poll_and_deliver",
     "case \"$1\" in poll) out=$('" + ref() +
         "' \"$@\"); s=$?; sleep 5; printf '%s\\n' \"$out\"; exit $s ;; esac\nexec '" + ref() +
         "' \"$@\"",
     "native_poll_and_deliver passed, but the tool was slow: [1] poll p2ptest --setup --once "
     "ended ",
     " ms after [2] deliver p2ptest sender ended (a working tool needs well under 500 ms for "
     "each)",
     4900},
    {"every command takes a second", "native_setup", "sleep 1\nexec '" + ref() + "' \"$@\"",
     "native_setup passed, but the tool was slow: [1] setup testid took ",
     " ms (a working tool needs well under 500 ms for each)", 990},
};

class SlowPass : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowPass, IsNotedWithItsFigureInEveryFormat) {
  const SlowCase& c = GetParam();
  const platform::TempDir dir = platform::TempDir::create("nerb-slow-tool-");
  const fs::path tool = write_tool(dir.path(), "#!/bin/sh\n" + c.script + "\n");
  const PassReports r = pass_reports(tool, c.check);
  const std::regex note("note: " + regex_text(c.note) + "([0-9]+)" + regex_text(c.after_figure) +
                        "\n");
  for (const auto& [format, text] : std::vector<std::pair<const char*, const std::string*>>{
           {"pretty", &r.pretty}, {"terse", &r.terse}, {"junit", &r.junit}}) {
    SCOPED_TRACE(format);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(*text, found, note)) << *text;
    EXPECT_GE(std::stoll(found[1]), c.least_ms);
  }
  ASSERT_TRUE(r.event.is_object());
  const std::string said = r.event.at("slow_note");
  EXPECT_TRUE(said.starts_with(c.note)) << said;
  const nlohmann::json& step = r.event.at("slowest_step");
  EXPECT_GE(step.at("took_ms").get<long long>(), c.least_ms) << step.dump();
  EXPECT_EQ(step.at("threshold_ms"), 500);
}

INSTANTIATE_TEST_SUITE_P(Tools, SlowPass, ::testing::ValuesIn(kSlowCases), [](const auto& info) {
  std::string name = info.param.label;
  for (char& ch : name) {
    if (ch == ' ') ch = '_';
  }
  return name;
});

TEST(SlowPass, TheReferenceToolGetsNoNote) {
  const PassReports r = pass_reports(reference_tool_path(), "native_poll_and_deliver");
  for (const std::string* text : {&r.pretty, &r.terse, &r.junit}) {
    EXPECT_EQ(text->find("the tool was slow"), std::string::npos) << *text;
  }
  EXPECT_FALSE(r.event.contains("slow_note")) << r.event.dump();
}

// A receiver late one time in three: the repeat summary spreads the slowest step of each run
// and counts the slow one, in every format.
TEST(SlowPass, RepeatSpreadsTheSlowestStepOfEachRun) {
  const platform::TempDir dir = platform::TempDir::create("nerb-slow-tool-");
  const fs::path count = dir.path() / "count";
  const fs::path tool = write_tool(
      dir.path(), "#!/bin/sh\ncase \"$1\" in poll) n=$(cat '" + count.string() +
                      "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" + count.string() +
                      "'\n  out=$('" + ref() +
                      "' \"$@\"); s=$?; [ $((n % 3)) -eq 2 ] && sleep 2; printf '%s\\n' \"$out\"; "
                      "exit $s ;;\nesac\nexec '" +
                      ref() + "' \"$@\"\n");
  const PassReports r = pass_reports(tool, "native_poll_and_deliver", {"--repeat", "3"});
  const std::regex spread(
      R"(slowest tool step: [0-9]+ to ([0-9]+) ms \(median [0-9]+ ms\) over 3 runs; 500 ms or )"
      R"(more in 1 of 3 runs, the slowest: \[1\] poll p2ptest --setup --once ended [0-9]+ ms )"
      R"(after \[2\] deliver p2ptest sender ended\n)");
  for (const auto& [format, text] : std::vector<std::pair<const char*, const std::string*>>{
           {"pretty", &r.pretty}, {"terse", &r.terse}, {"junit", &r.junit}}) {
    SCOPED_TRACE(format);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(*text, found, spread)) << *text;
    EXPECT_GE(std::stoll(found[1]), 1900);
  }
  EXPECT_NE(r.junit.find("<property name=\"slow_runs\" value=\"1\"/>"), std::string::npos)
      << r.junit;
  ASSERT_TRUE(r.event.is_object());
  const nlohmann::json& slowest = r.event.at("repeats").at("slowest_step");
  EXPECT_EQ(slowest.at("runs"), 3);
  EXPECT_EQ(slowest.at("slow_runs"), 1);
  EXPECT_GE(slowest.at("most_ms").get<long long>(), 1900);
  EXPECT_LT(slowest.at("median_ms").get<long long>(), 500);
}

}  // namespace
}  // namespace nerb::test
