// The reference tool wrapped in a script that registers its receivers late, and the suite's
// text report on such a tool.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/suite_process_posix.h"

namespace nerb::test {

// A script that runs `delay` (shell commands) whenever `poll --setup` is asked for, then
// hands its command line to the reference tool.
std::string late_receiver_tool(const std::string& delay);

// The suite on `tool` with `args` added, colours off.
SuiteOutcome run_suite_on_tool(const std::filesystem::path& tool,
                               const std::vector<std::string>& args);

// The exit status and both outputs of `run`, for a failed expectation.
std::string shown(const SuiteOutcome& run);

}  // namespace nerb::test
