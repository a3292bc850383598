// Running the harness on a fake table and keeping what it printed.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "harness/check_entry.h"
#include "harness/color_choice.h"
#include "platform/environment.h"

namespace nerb::test {

// Fails the calling check with `message`.
[[noreturn]] inline void fail_with(std::string_view message) {
  throw harness::CheckFailure(std::string(message));
}

struct HarnessRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline constexpr std::string_view kFakeToolPath = "/fixed/tool";

// `environment` stands for the suite's own (none by default, whatever the test's is).
HarnessRun run_on(std::span<const harness::CheckEntry> table, const std::vector<std::string>& args,
                  const harness::TerminalInfo& terminal = {},
                  const std::vector<platform::EnvVar>& environment = {});

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// Each line of a JSON report parsed; a line that is not JSON fails the calling test.
std::vector<nlohmann::json> json_lines(const std::string& out);

// The "ok"/"failed" events of a JSON report, by check name.
std::map<std::string, std::vector<nlohmann::json>> finish_events(const std::string& out);

harness::CheckEntry entry(std::string_view name, harness::CheckFn fn);

// Small checks for fake tables.
void passing_check();
void failing_check();  // fails with kFailingMessage
inline constexpr std::string_view kFailingMessage = "deliver failed\n  left: 1\n right: 0";

}  // namespace nerb::test
