// --repeat against a tool that registers its receiver too late every second time: the suite
// run as a process, with the reference tool wrapped in a script that delays `poll --setup`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/suite/late_receiver_tool.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

const std::string kPollCheck = "native_poll_and_deliver";

TEST(Repeat, ATimeLateEverySecondRunFailsTwoOfFour) {
  const platform::TempDir dir = platform::TempDir::create("nerb-flaky-tool-");
  // The runs' sandbox homes are fresh each time, so the count lives beside the script.
  const std::string counter = (dir.path() / "registrations").string();
  const auto tool =
      write_tool(dir.path(), late_receiver_tool("    n=$(( $(cat '" + counter +
                                                "' 2>/dev/null || echo 0) + 1 ))\n"
                                                "    echo \"$n\" > '" +
                                                counter +
                                                "'\n"
                                                "    if [ $((n % 2)) -eq 1 ]; then sleep 1.2; fi"));
  const SuiteOutcome run = run_suite_on_tool(tool, {"--repeat", "4", "--exact", kPollCheck});
  EXPECT_EQ(run.status, 1) << shown(run);
  EXPECT_NE(run.out.find("    " + kPollCheck + ": 2 of 4 failed\n"), std::string::npos)
      << shown(run);
  EXPECT_NE(run.out.find("---- " + kPollCheck + " ----\n2 of 4 runs failed\n-- runs 1, 3:\n"),
            std::string::npos)
      << shown(run);
  EXPECT_NE(run.out.find("not seen within it in 2 runs"), std::string::npos) << shown(run);
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// A 48 KiB message that names its sandbox home, so a new one every run: the reports show the
// first whole and the others by where they differ, and name every home --keep-sandbox kept.
TEST(Repeat, ShowsOneLongMessageWholeAndNamesEveryKeptHome) {
  const platform::TempDir dir = platform::TempDir::create("nerb-long-message-tool-");
  const auto tool = write_tool(
      dir.path(), "#!/bin/sh\nif [ \"$1\" = setup ]; then yes \"$HOME\" | head -c 49152 >&2; fi\n");
  constexpr int kRuns = 6;
  const std::vector<std::string> args = {
      "--tool", tool.string(), "--repeat", std::to_string(kRuns), "--exact", "native_setup"};
  for (const bool json : {false, true}) {
    const platform::TempDir temp = platform::TempDir::create("nerb-suite-temp-");
    std::vector<std::string> these = args;
    these.push_back("--keep-sandbox");
    if (json) these.insert(these.end(), {"--format", "json"});
    const SuiteOutcome run = run_suite(SuiteLaunch{these, {{"TMPDIR", temp.path().string()}}, {}});
    ASSERT_EQ(run.status, 1) << run.out.substr(0, 4096);
    std::vector<std::string> left = entries_of(temp.path());
    ASSERT_EQ(left.size(), static_cast<std::size_t>(kRuns));
    std::vector<std::string> named;
    if (json) {
      // One message whole (in the check's message, the first of its messages and the
      // transcript of its run) and the rest by a few bytes each: about a single run's size.
      EXPECT_LT(run.out.size(), 4u * 49152 + 32768) << "JSON of " << run.out.size() << " bytes";
      std::istringstream lines(run.out);
      for (std::string line; std::getline(lines, line);) {
        const nlohmann::json event = nlohmann::json::parse(line);
        if (!event.contains("repeats")) continue;
        const nlohmann::json& repeats = event.at("repeats");
        ASSERT_EQ(repeats.at("messages").size(), static_cast<std::size_t>(kRuns));
        EXPECT_EQ(repeats.at("messages").at(1).at("first_difference").at("line"), 1);
        for (const nlohmann::json& home : repeats.at("kept_homes")) {
          named.push_back(std::filesystem::path(home.at("path").get<std::string>()).filename());
        }
      }
    } else {
      EXPECT_LT(run.out.size(), 2u * 49152) << "a report of " << run.out.size() << " bytes";
      EXPECT_EQ(count_of(run.out, ": differs from the message of run 1 at byte "),
                static_cast<std::size_t>(kRuns - 1))
          << run.out.substr(0, 4096);
      const std::string lead = "note: sandbox homes kept: ";
      const std::size_t at = run.out.find(lead);
      ASSERT_NE(at, std::string::npos) << run.out.substr(run.out.size() - 4096);
      std::istringstream list(
          run.out.substr(at + lead.size(), run.out.find('\n', at) - at - lead.size()));
      for (std::string item; std::getline(list, item, ';');) {
        named.push_back(std::filesystem::path(item.substr(item.find(": ") + 2)).filename());
      }
    }
    std::sort(named.begin(), named.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(named, left) << (json ? "json" : "pretty");
  }
}

}  // namespace
}  // namespace nerb::test
