// What the tool takes from its environment: home, data root and the caller's session.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nerb::tool {

struct Environment {
  std::optional<std::filesystem::path> home;      // HOME, else USERPROFILE
  std::optional<std::filesystem::path> qor_home;  // QOR_HOME
  std::string session_id;                         // NERB_SESSION_ID; empty when unset

  static Environment from_process();

  // Throws ToolError (exit 1) when neither HOME nor USERPROFILE is set.
  const std::filesystem::path& require_home() const;
  // QOR_HOME, else <home>/.qor.
  std::filesystem::path data_root() const;
};

}  // namespace nerb::tool
