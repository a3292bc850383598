// What the suite says once, before the checks run, about a run that will not do what its
// caller probably meant: filters that match nothing, a tool that cannot be started.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "harness/selection.h"

namespace nerb::harness {

// One line each, without a line end: "no check matches the filter 'x'", "the tool ... does not
// exist". Each check still fails with its own message.
std::vector<std::string> run_warnings(const Selection& selection, bool exact,
                                      const std::filesystem::path& tool_path);

}  // namespace nerb::harness
