// One run of the tool under test, pointed at a sandbox home, and the ways to run it to
// completion.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "frame/captured_result.h"
#include "frame/sandbox_home.h"
#include "platform/process.h"
#include "report/transcript.h"

namespace nerb::frame {

// The variable through which the tool learns the caller's session, and with it the caller.
inline constexpr const char* kSessionVar = "NERB_SESSION_ID";

class ToolLaunch {
 public:
  // Program `tool_path`; HOME, USERPROFILE and QOR_HOME (= home/.qor) set, in that order.
  // The child joins `scope` unless it is null; the run is recorded in `transcript` unless it
  // is null.
  ToolLaunch(const std::filesystem::path& tool_path, const std::filesystem::path& home,
             platform::ProcessScope* scope, report::Transcript* transcript = nullptr);

  ToolLaunch& arg(std::string value);
  ToolLaunch& remove_var(std::string name);
  // Gives the child `name` = `value`, in place of the launcher's own value if it sets one.
  ToolLaunch& set_var(std::string name, std::string value);
  // Points QOR_HOME, the tool's data root, at `root` in place of home/.qor.
  ToolLaunch& data_root(const std::filesystem::path& root);
  ToolLaunch& stdin_bytes(std::string bytes);

  const platform::ProcessSpec& spec() const { return spec_; }
  const std::optional<std::string>& input() const { return input_; }
  platform::ProcessScope* scope() const { return scope_; }
  report::Transcript* transcript() const { return transcript_; }

 private:
  platform::ProcessSpec spec_;
  std::optional<std::string> input_;
  platform::ProcessScope* scope_;
  report::Transcript* transcript_;
};

// How the transcript shows a launch: its command line, environment changes and input.
report::ProgramRun program_run(const ToolLaunch& launch, report::RunKind kind);

// A launch of the home's tool, in the home's scope.
ToolLaunch new_tool_launch(const SandboxHome& home);
// The same without the caller's session, so that nothing but its operands names the caller.
ToolLaunch sessionless_tool_launch(const SandboxHome& home);

// Runs to completion; on a launch error fails in the launch-failure form with `message`.
CapturedResult run_or_fail(const ToolLaunch& launch, std::string_view message);
// Runs to completion; a launch error fails the check in the bare form.
CapturedResult run_or_fail_bare(const ToolLaunch& launch);
// Runs to completion and ignores everything about the outcome.
void cleanup_run(const ToolLaunch& launch) noexcept;

}  // namespace nerb::frame
