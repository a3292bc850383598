// The test harness: runs a table of checks as its command line asks and reports on them.
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check_entry.h"
#include "harness/color_choice.h"
#include "harness/interrupt_gate.h"
#include "harness/suite_shortage.h"
#include "platform/environment.h"

namespace nerb::harness {

inline constexpr std::string_view kSuiteName = "nerb-acceptance";
// The suite's version, as the build gives it.
std::string_view suite_version();

// The exit status of a run whose selection holds no check (without --allow-empty).
inline constexpr int kEmptySelectionStatus = 4;

// `args` are the command-line arguments after the program name; `fixed_tool_path` is the
// tool the checks run unless --tool names another. Returns the exit status: 0 when every
// selected check passed, 1 when any failed (or the JUnit report could not be written),
// 2 for a command line that cannot be run, 3 when the run ended for want of threads or
// processes, descriptors or memory (kResourceShortageStatus), 4 for a selection of no check
// (unless allowed), and the interrupt's status (130 for SIGINT or
// Ctrl-C, 143 for SIGTERM) when an interrupt ended the run early. `environment` is the
// suite's own, read for what a test runner tells it (test_runner_env.h). `gate` takes the
// interrupts; the caller made it as early as it could and closes it as late.
int run_harness(std::span<const CheckEntry> table, std::span<const std::string> args,
                std::filesystem::path fixed_tool_path, std::ostream& out, std::ostream& err,
                InterruptGate& gate, const TerminalInfo& terminal = TerminalInfo::detect(),
                std::string_view invoked_as = {},
                const std::vector<platform::EnvVar>& environment = {});

}  // namespace nerb::harness
