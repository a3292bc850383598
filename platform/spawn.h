// Starting a child, waiting for it and ending it. Internal to the platform layer;
// implemented in spawn_posix.cpp or spawn_win32.cpp, an end described in
// exit_status_posix.cpp or exit_status_win32.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/handle.h"
#include "platform/process.h"

namespace nerb::platform::native {

struct ScopeHold;

// The standard streams of a child to start; kNone for `in`: the suite's own standard input.
struct Stdio {
  std::intptr_t in = Handle::kNone;
  std::intptr_t out = Handle::kNone;
  std::intptr_t err = Handle::kNone;
};

// One started child (spawn_posix.h, spawn_win32.h). Freed when its last owner lets go: on
// POSIX it is reaped then if it has ended, which keeps its process group's id from being
// reused while anyone may still signal the group.
struct Process;

// Starts `spec`, which inherits the `stdio` handles and nothing else, and hands it to `hold`
// when that is not null. POSIX children lead a group of their own; `own_job` gives a Windows
// child a job of its own, so that kill_tree() ends what it started too. Throws OsError.
std::shared_ptr<Process> start(const ProcessSpec& spec, const Stdio& stdio, ScopeHold* hold,
                               bool own_job);

// Who the child is: its id, group and start mark (none where the platform has none).
ProcessIdentity identity_of(const Process& process) noexcept;
// Waits for the child's end (or only looks, without `block`) and leaves it unreaped.
std::optional<ExitStatus> wait(Process& process, bool block);
// Whether the child has ended; never blocks, never throws.
bool has_exited(Process& process) noexcept;
// Ends the child and what it started, even once the child itself has ended; errors ignored.
void kill_tree(Process& process) noexcept;
// Halts the child's group (`stop`) or lets it go on; nothing on Windows; errors ignored.
void stop_tree(Process& process, bool stop) noexcept;

}  // namespace nerb::platform::native
