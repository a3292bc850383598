// The JSON report as a query reads it: a failed event's fields are where a single run puts
// them whether the run was repeated or not, and its kind names it as the JUnit type does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/suite/failure_reports.h"

namespace nerb::test {
namespace {

// The arguments of each run of a transcript after the tool's path (each report's tool is a
// file of its own): what stays the same from run to run.
std::vector<nlohmann::json> commands_of(const nlohmann::json& transcript) {
  std::vector<nlohmann::json> commands;
  for (const nlohmann::json& run : transcript) {
    nlohmann::json argv = run.at("argv");
    argv.erase(argv.begin());
    commands.push_back(argv);
  }
  return commands;
}

TEST(JsonQueries, RepeatAddsToAFailedEventAndMovesNothing) {
  const std::string script = "exit 1";
  const Reports single = reports_of(script, "native_setup");
  const Reports repeated = reports_of(script, "native_setup", {"--repeat", "2"});
  ASSERT_TRUE(single.event.is_object()) << single.pretty_all;
  ASSERT_TRUE(repeated.event.is_object()) << repeated.pretty_all;
  for (const auto& [key, value] : single.event.items()) {
    EXPECT_TRUE(repeated.event.contains(key)) << key << " is missing under --repeat";
  }
  for (const std::string key : {"kind", "group", "observed", "contract"}) {
    ASSERT_TRUE(single.event.contains(key)) << key << ": " << single.event;
    EXPECT_EQ(repeated.event.at(key), single.event.at(key)) << key;
  }
  EXPECT_EQ(single.event.at("kind"), "assertion");
  EXPECT_EQ(single.event.at("group"), "lifecycle");
  EXPECT_EQ(commands_of(repeated.event.at("transcript")),
            commands_of(single.event.at("transcript")));
  // The transcript is the first failing run's, which the repeats name too.
  EXPECT_EQ(repeated.event.at("transcript_run"), 1);
  EXPECT_EQ(repeated.event.at("repeats").at("messages").at(0).at("first_run"), 1);
  EXPECT_EQ(repeated.event.at("repeats").at("failed"), 2);
  EXPECT_FALSE(single.event.contains("repeats"));
}

// A tool that cannot be started is a launch error in every format that names a kind.
TEST(JsonQueries, ALaunchFailureIsFoundByItsKind) {
  const Reports r = reports_of("exit 0", "native_setup", {"--tool", "/nonexistent/nerb"});
  ASSERT_TRUE(r.event.is_object()) << r.pretty_all;
  EXPECT_EQ(r.event.at("kind"), "launch_error") << r.event;
  EXPECT_NE(r.junit.find("type=\"launch_error\""), std::string::npos) << r.junit;
}

}  // namespace
}  // namespace nerb::test
