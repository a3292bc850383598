#include "frame/tool_launch.h"

#include "frame/check_context.h"
#include "frame/failure.h"
#include "frame/path_text.h"

namespace nerb::frame {

ToolLaunch::ToolLaunch(const std::filesystem::path& tool_path, const std::filesystem::path& home) {
  spec_.program = tool_path;
  const std::string home_text = path_to_utf8(home);
  spec_.overrides = {
      {"HOME", home_text}, {"USERPROFILE", home_text}, {"QOR_HOME", path_to_utf8(home / ".qor")}};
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
  return ToolLaunch(current_check_context().tool_path, home.path());
}

namespace {

CapturedResult capture(platform::ProcessOutput output) {
  return CapturedResult{output.status.code, std::move(output.out), std::move(output.err)};
}

}  // namespace

CapturedResult run_or_fail(const ToolLaunch& launch, std::string_view message) {
  try {
    return capture(platform::run_to_completion(launch.spec(), launch.input()));
  } catch (const platform::OsError& error) {
    fail_launch(message, error.what());
  }
}

CapturedResult run_or_fail_bare(const ToolLaunch& launch) {
  try {
    return capture(platform::run_to_completion(launch.spec(), launch.input()));
  } catch (const platform::OsError& error) {
    fail_bare(std::string("could not run the tool: ") + error.what());
  }
}

void cleanup_run(const ToolLaunch& launch) noexcept {
  try {
    platform::run_to_completion(launch.spec(), launch.input());
  } catch (...) {
    // A clean-up run's outcome never matters.
  }
}

platform::Child direct_launch_or_fail(const ToolLaunch& launch, std::string_view message) {
  try {
    return platform::Child::spawn(launch.spec());
  } catch (const platform::OsError& error) {
    fail_launch(message, error.what());
  }
}

CapturedResult wait_with_output_or_fail(platform::Child& child, std::string_view message) {
  try {
    return capture(child.wait_with_output());
  } catch (const platform::OsError& error) {
    fail_launch(message, error.what());
  }
}

}  // namespace nerb::frame
