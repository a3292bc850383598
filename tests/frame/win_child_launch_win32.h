// Launches of tests/frame/win_child.cpp, which the build puts beside the test executable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "frame/platform/process.h"

namespace nerb::platform::test {

std::filesystem::path win_child_path();

// A launch of the child running `steps`.
ProcessSpec win_child(std::vector<std::string> steps);

}  // namespace nerb::platform::test
