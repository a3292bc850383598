// What process_win32.cpp hands to CreateProcessW, built from a launch; open to the tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/platform/process.h"

namespace nerb::platform::win32 {

// UTF-8 <-> UTF-16; invalid input becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The command line whose parse by CommandLineToArgvW (and the C runtime) gives back
// `program` as argv[0] and then exactly `args`.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& args);

// "NAME=value\0...\0\0", sorted by name without regard to case, as CreateProcessW wants it.
std::wstring environment_block(const std::vector<EnvVar>& vars);

}  // namespace nerb::platform::win32
