// How the reports name a path: in its lexically normal form (`tools/./x` as `tools/x`), and
// one inside a folder the test runner removes when the test ends from the variable that
// names that folder (`$TEST_SRCDIR/_main/tools/x`), so that no report names a path that is
// gone once the runner's sandbox is.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "harness/test_runner_env.h"

namespace nerb::harness {

struct ShownPath {
  std::string text;        // UTF-8: the normal form, or "$VARIABLE/rest"
  std::string variable{};  // the runner's variable it is named from; empty: none
  std::string rest{};      // what follows the variable's folder, from a '/'
  bool vanishes() const { return !variable.empty(); }
};

// `path` without its "." and ".." parts, taken lexically (`junit/../tools/./x` is `tools/x`);
// a path that has none is returned as it is, its separators as they were given.
std::filesystem::path without_dot_parts(const std::filesystem::path& path);

// `path` as the reports name it. It is made absolute against the working folder first when it
// is relative and `folders` is not empty, since a runner starts the test inside its sandbox.
ShownPath shown_path(const std::filesystem::path& path, std::span<const RunnerFolder> folders);

// The path as a shell command line takes it: the variable left for the shell to expand.
std::string shell_form(const ShownPath& shown);

}  // namespace nerb::harness
