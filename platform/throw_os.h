// How the platform layer turns a failed operating-system call into an OsError.
// Internal to the platform layer.
#pragma once

#include <string>

#include "platform/os_error.h"

namespace nerb::platform::native {

// Throws OsError: "`what`: <the platform's description of `error`> (os error N)".
[[noreturn]] void throw_os(const std::string& what, long error);

// The same for a call that makes a process, a thread, a pipe or an event: an error that
// says the system had none to give (a limit) is thrown as a ResourceShortage.
[[noreturn]] void throw_acquire(const std::string& what, long error);

}  // namespace nerb::platform::native
