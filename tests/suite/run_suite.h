// Runs one check of the acceptance suite against a fake or real tool and reads its verdict.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace nerb::test {

struct CheckVerdict {
  bool passed = false;
  std::string message;     // the failure message; empty when the check passed
  std::string raw_output;  // the suite's standard output, then its standard error
  std::int32_t suite_exit_code = -1;
};

// The environment the suite process runs with: the test's own, with `overrides` set.
// NERB_SESSION_ID is taken out unless an override sets it, so that a test run inside an
// agent session behaves like one outside it.
struct SuiteEnvironment {
  std::vector<platform::EnvVar> overrides;
};

// Writes `script` (the whole file, "#!/bin/sh" line included) as an executable fake tool
// in a temporary directory of its own and runs one check of the suite against it.
// Throws std::runtime_error, quoting the suite's output, when the suite reports no verdict
// for the check or its exit status disagrees with the verdict.
CheckVerdict run_check_against(std::string_view check_name, std::string_view script,
                               const SuiteEnvironment& environment = {});

// Runs one check of the suite against the tool at `tool` (which need not exist). The run
// asks for the strict profile, so that any check, opt-in or not, can be named.
CheckVerdict run_check_with_tool(std::string_view check_name, const std::filesystem::path& tool,
                                 const SuiteEnvironment& environment = {});

// One whole run of the suite: every verdict it reported, by check name.
struct SuiteRun {
  std::map<std::string, CheckVerdict> verdicts;
  std::int32_t exit_code = -1;
  std::string raw_output;
};

// Runs the suite against `tool` with `args` added to its command line (a selection,
// "--strict"); throws std::runtime_error when its exit status disagrees with its verdicts.
SuiteRun run_suite_with_tool(const std::filesystem::path& tool,
                             const std::vector<std::string>& args);
// The same against `script`, written as in run_check_against.
SuiteRun run_suite_against(std::string_view script, const std::vector<std::string>& args);

}  // namespace nerb::test
