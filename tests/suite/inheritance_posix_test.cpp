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
grep -E '^Sig(Ign|Blk)' /proc/self/status >> '{SIGNALS}'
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

// A CI job's log left open on descriptor 7, signals left ignored (SIGCHLD among them), and
// checks writing their homes' files on six threads while others start the tool: the checks
// pass, and no tool run holds any of those files or starts with a signal ignored or blocked.
TEST(WhatTheSuiteInherits, ReachesNoTool) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc on this system";
  const platform::TempDir dir = platform::TempDir::create("nerb-inherit-");
  const fs::path record = dir.path() / "descriptors";
  const fs::path signals = dir.path() / "signals";
  std::string tool_script = filled_in(kRecordingTool, "{RECORD}", record.string());
  tool_script = filled_in(tool_script, "{SIGNALS}", signals.string());
  tool_script = filled_in(tool_script, "{REFERENCE}", reference_tool_path().string());
  const fs::path tool = write_tool(dir.path(), tool_script);
  const std::string script = "trap '' CHLD USR1 ALRM\nexec 7>> '" +
                             (dir.path() / "ci.log").string() + "'\nexec '" +
                             suite_path().string() + "' --tool '" + tool.string() +
                             "' --strict --repeat 2 --test-threads 6 --color never\n";
  const SuiteOutcome outcome = run_suite(SuiteLaunch{{"-c", script}, {}, {}, "/bin/bash"}, 300s);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const std::string seen = read_file(record);
  ASSERT_FALSE(lines_with(seen, "/dev/").empty() && lines_with(seen, "pipe:").empty())
      << "the tool recorded nothing";
  EXPECT_EQ(lines_with(seen, "ci.log"), std::vector<std::string>{});
  EXPECT_EQ(lines_with(seen, "nerb-sandbox-"), std::vector<std::string>{});
  const std::string states = read_file(signals);
  EXPECT_FALSE(lines_with(states, "SigIgn:").empty());
  // glibc's posix_spawn sets its two internal signals (32 and 33) ignored in every child
  // it starts, and its signal sets refuse them, so no caller can ask otherwise.
  constexpr unsigned long long kLibraryInternal = (1ull << 31) | (1ull << 32);
  std::vector<std::string> not_default;
  for (const std::string& line : lines_with(states, "Sig")) {
    const unsigned long long mask = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    if ((mask & ~kLibraryInternal) != 0) not_default.push_back(line);
  }
  EXPECT_EQ(not_default, std::vector<std::string>{});
}

}  // namespace
}  // namespace nerb::test
