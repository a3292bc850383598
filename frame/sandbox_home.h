// A throw-away home directory for one check, holding the host application's settings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "frame/platform/process.h"

namespace nerb::frame {

// Byte for byte the host settings file for a tool at `tool_path`.
std::string settings_json_text(std::string_view tool_path);
// The empty live-agent registry, 25 bytes.
inline constexpr std::string_view kEmptyLiveAgentIds = R"({"ids":[],"last_used":""})";

class SandboxHome {
 public:
  // Creates the directory with .claude/settings.json and .claude/LIVE_AGENT_IDS.json for
  // the tool at `tool_path`; throws CheckFailure (bare form) and leaves nothing behind when
  // a step fails.
  static SandboxHome create(const std::filesystem::path& tool_path);
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  explicit SandboxHome(platform::TempDir dir) : dir_(std::move(dir)) {}
  platform::TempDir dir_;
};

// The sandbox home for the running check's tool.
SandboxHome create_sandbox_home();

// Writes `bytes` to `path`, creating or truncating it; bare form on failure.
void write_fixture_file(const std::filesystem::path& path, std::string_view bytes);
// Creates `dir` with any missing parents; bare form on failure.
void create_fixture_dir(const std::filesystem::path& dir);

}  // namespace nerb::frame
