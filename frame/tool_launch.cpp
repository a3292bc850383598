#include "frame/tool_launch.h"

#include "frame/failure.h"
#include "platform/path_text.h"

namespace nerb::frame {

ToolLaunch::ToolLaunch(const std::filesystem::path& tool_path, const std::filesystem::path& home,
                       platform::ProcessScope* scope)
    : scope_(scope) {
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
  for (platform::EnvVar& var : spec_.overrides) {
    if (var.name == name) {
      var.value = std::move(value);
      return *this;
    }
  }
  spec_.overrides.push_back({std::move(name), std::move(value)});
  return *this;
}

ToolLaunch& ToolLaunch::stdin_bytes(std::string bytes) {
  input_ = std::move(bytes);
  return *this;
}

ToolLaunch new_tool_launch(const SandboxHome& home) {
  return ToolLaunch(home.tool_path(), home.path(), home.scope());
}

namespace {

CapturedResult run(const ToolLaunch& launch) {
  platform::ProcessOutput output =
      platform::run_to_completion(launch.spec(), launch.input(), launch.scope());
  return captured_result(output.status.code, std::move(output.out), std::move(output.err));
}

}  // namespace

CapturedResult run_or_fail(const ToolLaunch& launch, std::string_view message) {
  try {
    return run(launch);
  } catch (const platform::OsError& error) {
    fail_launch(message, error.what());
  }
}

CapturedResult run_or_fail_bare(const ToolLaunch& launch) {
  try {
    return run(launch);
  } catch (const platform::OsError& error) {
    fail_bare(std::string("could not run the tool: ") + error.what());
  }
}

void cleanup_run(const ToolLaunch& launch) noexcept {
  try {
    run(launch);
  } catch (...) {
    // A clean-up run's outcome never matters.
  }
}

}  // namespace nerb::frame
