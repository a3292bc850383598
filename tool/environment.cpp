/*
 * Copies the needed environment variables into a plain value once and derives folders from it on
 * demand, so a missing home becomes an error only when a path depends on it.
 */
#include "tool/environment.h"

#include "tool/errors.h"
#include "tool/platform.h"

namespace nerb::tool {

Environment Environment::from_process() {
  Environment env;
  env.home = platform::get_env_path("HOME");
  if (!env.home) env.home = platform::get_env_path("USERPROFILE");
  env.qor_home = platform::get_env_path("QOR_HOME");
  env.session_id = platform::get_env("NERB_SESSION_ID").value_or("");
  return env;
}

const std::filesystem::path& Environment::require_home() const {
  if (!home) {
    throw ToolError(kExitFailure, "cannot find the home folder: set HOME (or USERPROFILE)");
  }
  return *home;
}

std::filesystem::path Environment::data_root() const {
  // Checked first so that the home folder is not needed at all when QOR_HOME is set.
  if (qor_home) return *qor_home;
  return require_home() / ".qor";
}

}  // namespace nerb::tool
