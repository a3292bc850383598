// Launches of tests/support/test_child.cpp, which the build puts beside the test programs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"

namespace nerb::test {

std::filesystem::path test_child_path();

// A launch of the child running `steps`.
platform::ProcessSpec test_child(std::vector<std::string> steps);

}  // namespace nerb::test
