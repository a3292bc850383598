/*
 * Copies the process's `environ` array into name and value pairs, split at the first '=': "A=b=c"
 * gives A and "b=c". Entries without one are skipped.
 */
#include <string_view>

#include "platform/environment.h"

extern char** environ;

namespace nerb::platform {

std::vector<EnvVar> current_environment() {
  std::vector<EnvVar> vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    vars.push_back({std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))});
  }
  return vars;
}

}  // namespace nerb::platform
