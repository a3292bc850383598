// Runs one check of the acceptance suite against a fake or real tool and reads its verdict.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Runs one check of the suite against the tool at `tool` (which need not exist).
CheckVerdict run_check_with_tool(std::string_view check_name, const std::filesystem::path& tool,
                                 const SuiteEnvironment& environment = {});

}  // namespace nerb::test
