// What a tool may inherit from the suite: nothing but its three standard streams, whatever
// the suite itself was given by the shell or CI job that started it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every tool run records what its descriptors lead to, then goes on as the reference tool.
constexpr const char* kRecordingTool =
    R"sh(#!/bin/sh
for fd in /proc/$$/fd/*; do readlink "$fd"; done >> '{RECORD}'
exec '{REFERENCE}' "$@"
)sh";

std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) found.push_back(line);
  }
  return found;
}

// A CI job's log left open on descriptor 7, and checks writing their homes' files on six
// threads while others start the tool: no tool run holds either.
TEST(WhatTheSuiteInherits, ReachesNoTool) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc on this system";
  const platform::TempDir dir = platform::TempDir::create("nerb-inherit-");
  const fs::path record = dir.path() / "descriptors";
  std::string tool_script = filled_in(kRecordingTool, "{RECORD}", record.string());
  tool_script = filled_in(tool_script, "{REFERENCE}", reference_tool_path().string());
  const fs::path tool = write_tool(dir.path(), tool_script);
  const std::string script = "exec 7>> '" + (dir.path() / "ci.log").string() + "'\nexec '" +
                             suite_path().string() + "' --tool '" + tool.string() +
                             "' --strict --repeat 3 --test-threads 6 --color never\n";
  const SuiteOutcome outcome = run_suite(SuiteLaunch{{"-c", script}, {}, {}, "/bin/sh"}, 300s);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const std::string seen = read_file(record);
  ASSERT_FALSE(lines_with(seen, "/dev/").empty() && lines_with(seen, "pipe:").empty())
      << "the tool recorded nothing";
  EXPECT_EQ(lines_with(seen, "ci.log"), std::vector<std::string>{});
  EXPECT_EQ(lines_with(seen, "nerb-sandbox-"), std::vector<std::string>{});
}

}  // namespace
}  // namespace nerb::test
