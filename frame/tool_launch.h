// One run of the tool under test, pointed at a sandbox home, and the ways to run it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/captured_result.h"
#include "frame/platform/process.h"
#include "frame/sandbox_home.h"

namespace nerb::frame {

class ToolLaunch {
 public:
  // Program `tool_path`; HOME, USERPROFILE and QOR_HOME (= home/.qor) set, in that order.
  ToolLaunch(const std::filesystem::path& tool_path, const std::filesystem::path& home);

  ToolLaunch& arg(std::string value);
  ToolLaunch& remove_var(std::string name);
  // Gives the child `name` = `value`, in place of the launcher's own value if it sets one.
  ToolLaunch& set_var(std::string name, std::string value);
  ToolLaunch& stdin_bytes(std::string bytes);

  const platform::ProcessSpec& spec() const { return spec_; }
  const std::optional<std::string>& input() const { return input_; }

 private:
  platform::ProcessSpec spec_;
  std::optional<std::string> input_;
};

// A launch of the running check's tool for `home`.
ToolLaunch new_tool_launch(const SandboxHome& home);

// Runs to completion; on a launch error fails in the launch-failure form with `message`.
CapturedResult run_or_fail(const ToolLaunch& launch, std::string_view message);
// Runs to completion; a launch error fails the check in the bare form.
CapturedResult run_or_fail_bare(const ToolLaunch& launch);
// Runs to completion and ignores everything about the outcome.
void cleanup_run(const ToolLaunch& launch) noexcept;

// Starts the tool directly (standard input inherited, outputs piped) with the launch's
// program, variables and arguments; fails in the launch-failure form with `message`.
platform::Child direct_launch_or_fail(const ToolLaunch& launch, std::string_view message);

// Waits for a direct-launch child, draining both pipes; launch-failure form on error.
CapturedResult wait_with_output_or_fail(platform::Child& child, std::string_view message);

}  // namespace nerb::frame
