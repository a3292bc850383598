// A handle that becomes ready when a child exits, without reaping it, so that the loop
// draining the child's pipes can note the exit too. Internal to the platform layer;
// implemented in exit_signal_linux.cpp (a pidfd), exit_signal_darwin.cpp (a kqueue that
// watches the exit), exit_signal_portable.cpp (none) or exit_signal_win32.cpp (the process
// handle), the wait in exit_signal_posix.cpp or exit_signal_win32.cpp.
#pragma once

#include "platform/handle.h"
#include "platform/spawn.h"

namespace nerb::platform::native {

// Readable (POSIX) or signalled (Windows) once `process` has exited; it stays so, and the
// child stays unreaped. An invalid handle where the platform gives none (an old kernel, a
// system without such a call): the exit is then watched by a thread (exit_watch.h).
Handle exit_signal(Process& process) noexcept;

// Whether `signal` is ready: at once, or (`block`) once it is; false when it cannot be
// waited on.
bool exit_signalled(const Handle& signal, bool block) noexcept;

}  // namespace nerb::platform::native
