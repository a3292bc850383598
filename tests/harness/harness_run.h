// Running the harness on a fake table and keeping what it printed.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "frame/check.h"
#include "frame/harness/color.h"

namespace nerb::harness::testing {

struct HarnessRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline constexpr std::string_view kFakeToolPath = "/fixed/tool";

HarnessRun run_on(std::span<const frame::CheckEntry> table, const std::vector<std::string>& args,
                  const TerminalInfo& terminal = {});

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// Each line of a JSON report parsed; a line that is not JSON fails the calling test.
std::vector<nlohmann::json> json_lines(const std::string& out);

// The "ok"/"failed" events of a JSON report, by check name.
std::map<std::string, std::vector<nlohmann::json>> finish_events(const std::string& out);

frame::CheckEntry entry(std::string_view name, frame::CheckFn fn);

// Small checks for fake tables.
void passing_check();
void failing_check();  // fails with kFailingMessage
inline constexpr std::string_view kFailingMessage = "deliver failed\n  left: 1\n right: 0";

}  // namespace nerb::harness::testing
