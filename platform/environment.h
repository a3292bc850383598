// Environment variables: the suite's own, read only, and the ones built for a child.
#pragma once

#include <string>
#include <vector>

namespace nerb::platform {

struct EnvVar {
  std::string name;
  std::string value;
  bool operator==(const EnvVar&) const = default;
};

// The suite's own environment, read once per call (never modified).
std::vector<EnvVar> current_environment();

// The environment a child gets: `base` with every override set (in order, replacing any
// variable of the same name) and every removal taken out. Names compare the platform's
// way: exactly on POSIX, case-insensitively on Windows.
std::vector<EnvVar> build_child_environment(const std::vector<EnvVar>& base,
                                            const std::vector<EnvVar>& overrides,
                                            const std::vector<std::string>& removals);

}  // namespace nerb::platform
