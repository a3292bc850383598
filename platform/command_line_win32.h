// What a Windows child is started with, built from a launch; open to the tests. Windows
// builds only.
#pragma once

#include <string>
#include <vector>

#include "platform/environment.h"

namespace nerb::platform::win32 {

// The command line whose parse by CommandLineToArgvW (and the C runtime) gives back
// `program` as argv[0] and then exactly `args`.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& args);

// "NAME=value\0...\0\0", sorted by name without regard to case, as CreateProcessW wants it.
std::wstring environment_block(const std::vector<EnvVar>& vars);

}  // namespace nerb::platform::win32
