#include "frame/tool_launch.h"

#include <optional>
#include <string>

#include "frame/failure.h"
#include "frame/run_record.h"
#include "platform/path_text.h"

namespace nerb::frame {

ToolLaunch::ToolLaunch(const std::filesystem::path& tool_path, const std::filesystem::path& home,
                       platform::ProcessScope* scope, report::Transcript* transcript)
    : scope_(scope), transcript_(transcript) {
  spec_.program = tool_path;
  const std::string home_text = platform::path_to_utf8(home);
  spec_.overrides = {{"HOME", home_text},
                     {"USERPROFILE", home_text},
                     {"QOR_HOME", platform::path_to_utf8(home / ".qor")}};
}

ToolLaunch& ToolLaunch::arg(std::string value) {
  spec_.args.push_back(std::move(value));
  return *this;
}

ToolLaunch& ToolLaunch::remove_var(std::string name) {
  spec_.removals.push_back(std::move(name));
  return *this;
}

ToolLaunch& ToolLaunch::set_var(std::string name, std::string value) {
  // Overwriting in place keeps one entry per name, in its old position: on a fresh launch, setting
  // QOR_HOME changes the third entry, while a new name becomes the fourth. The comparison is
  // exact, so case matters.
  for (platform::EnvVar& var : spec_.overrides) {
    if (var.name == name) {
      var.value = std::move(value);
      return *this;
    }
  }
  spec_.overrides.push_back({std::move(name), std::move(value)});
  return *this;
}

ToolLaunch& ToolLaunch::data_root(const std::filesystem::path& root) {
  return set_var("QOR_HOME", platform::path_to_utf8(root));
}

ToolLaunch& ToolLaunch::stdin_bytes(std::string bytes) {
  input_ = std::move(bytes);
  return *this;
}

ToolLaunch new_tool_launch(const SandboxHome& home) {
  return ToolLaunch(home.tool_path(), home.path(), home.scope(), home.transcript());
}

ToolLaunch sessionless_tool_launch(const SandboxHome& home) {
  ToolLaunch launch = new_tool_launch(home);
  launch.remove_var(kSessionVar);
  return launch;
}

report::ProgramRun program_run(const ToolLaunch& launch, report::RunKind kind) {
  report::ProgramRun run;
  run.kind = kind;
  run.argv.push_back(platform::path_to_utf8(launch.spec().program));
  run.argv.insert(run.argv.end(), launch.spec().args.begin(), launch.spec().args.end());
  run.set_vars = launch.spec().overrides;
  run.removed_vars = launch.spec().removals;
  // Left unset for a launch without input, which keeps that case apart from an input of zero
  // bytes.
  if (launch.input()) run.input = std::make_shared<const std::string>(*launch.input());
  return run;
}

namespace {

// A run to completion as its caller sees it: the tool's result, or why the run was stopped
// before the tool came to its end (its scope was ended, an output passed the bound).
struct CompletedRun {
  std::optional<CapturedResult> result;
  std::string stop_reason;
};

// Runs to completion, recorded in the launch's transcript with the captured bytes shared.
// Throws OsError only when the tool could not be started or waited for.
CompletedRun run(const ToolLaunch& launch, report::RunKind kind = report::RunKind::to_completion) {
  RunRecord record(launch.transcript(), program_run(launch, kind));
  platform::ProcessOutput output;
  try {
    output = platform::run_to_completion(
        launch.spec(), launch.input(), launch.scope(),
        [&record](const platform::ProcessIdentity& process) { record.launched(process); });
  } catch (const platform::ResourceShortage&) {
    throw;  // the machine's limit, not the tool's doing: the run waits and tries again
  } catch (const platform::OsError& error) {
    record.launch_failed(error.what());
    throw;
  }
  if (output.stopped()) {
    CompletedRun stopped{std::nullopt, output.stop_reason};
    record.stopped(std::move(output));
    return stopped;
  }
  CapturedResult result = captured_result(output.status.code, std::move(output.out),
                                          std::move(output.err), record.number());
  record.exited(output.status, result.stdout_bytes, result.stderr_bytes, output.exited_at);
  return CompletedRun{std::move(result), {}};
}

}  // namespace

CapturedResult run_or_fail(const ToolLaunch& launch, std::string_view message) {
  std::string why;
  try {
    CompletedRun ran = run(launch);
    if (ran.result) return std::move(*ran.result);
    why = std::move(ran.stop_reason);
  } catch (const platform::ResourceShortage&) {
    throw;  // the machine's limit, not the tool's doing: the run waits and tries again
  } catch (const platform::OsError& error) {
    why = error.what();
  }
  fail_launch(message, why);
}

CapturedResult run_or_fail_bare(const ToolLaunch& launch) {
  std::string why;
  try {
    CompletedRun ran = run(launch);
    if (ran.result) return std::move(*ran.result);
    why = std::move(ran.stop_reason);
  } catch (const platform::ResourceShortage&) {
    throw;  // the machine's limit, not the tool's doing: the run waits and tries again
  } catch (const platform::OsError& error) {
    why = error.what();
  }
  throw CheckFailure("could not run the tool: " + why, report::FailureKind::launch_error);
}

// The catch-all is needed for noexcept too: an exception leaving this function would end the whole
// program.
void cleanup_run(const ToolLaunch& launch) noexcept {
  try {
    run(launch, report::RunKind::cleanup);
  } catch (...) {
    // A clean-up run's outcome never matters.
  }
}

}  // namespace nerb::frame
