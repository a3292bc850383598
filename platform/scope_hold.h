// The platform's side of a scope: what finds every process the scope's children started,
// wherever they went. Internal to the platform layer; implemented in scope_hold_linux.cpp
// (process groups, the suite as reaper of orphans, and /proc), scope_hold_groups_posix.cpp
// (process groups alone: macOS and the portable build) or scope_hold_win32.cpp (a job
// object that every child joins before it runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/process.h"

namespace nerb::platform::native {

struct Process;

struct ScopeHold;
struct ScopeHoldDeleter {
  void operator()(ScopeHold* hold) const noexcept;
};
using ScopeHoldPtr = std::unique_ptr<ScopeHold, ScopeHoldDeleter>;

// Null when the platform cannot make one; each child is then still ended by itself.
ScopeHoldPtr open_scope_hold();
// Hands a child just started from `spec` to the hold (on Windows before it runs).
void hold_child(ScopeHold& hold, Process& process, const ProcessSpec& spec);
// Ends everything in the hold and waits a short while for it to be gone.
void end_scope_hold(ScopeHold* hold) noexcept;
// Lets go of `process`, a child of the hold that has ended and that nothing else holds: it is
// collected at once, and its process group is forgotten once nothing is left in it, so that
// the hold never signals a group id that may have been reused.
void let_go_of_child(ScopeHold* hold, std::shared_ptr<Process> process) noexcept;
// Whether nothing of the hold can run any more, told without a look at every process on the
// system: each of its process groups found empty (and, on Linux, no orphan claimed). False
// where that cannot be told so.
bool scope_hold_is_empty(ScopeHold* hold) noexcept;
// How many processes of the hold still run, the children included; nullopt when the
// platform cannot tell.
std::optional<std::size_t> count_in_scope_hold(ScopeHold* hold) noexcept;
// The processes of the hold still running, with what the platform tells of each; nullopt
// where it cannot list them.
std::optional<std::vector<RunningProcess>> list_scope_hold(ScopeHold* hold) noexcept;
// How many processes of the hold are stopped (by SIGSTOP, or a terminal's stop); 0 where
// the platform cannot tell or nothing stops a process.
std::size_t count_stopped_in_scope_hold(ScopeHold* hold) noexcept;
// Whether process `pid` is of the hold (ProcessScope::holds_process); false where the
// platform cannot tell.
bool scope_hold_has(ScopeHold* hold, std::int64_t pid) noexcept;
// Ends and collects the processes left to the suite (orphans of its children's descendants)
// that none of `holds` claims, with everything below them. Nothing where the suite is not
// the reaper of orphans, or where every process the suite caused is in a job.
UnclaimedProcesses end_unclaimed(std::span<ScopeHold* const> holds) noexcept;

// When the process `pid` started, as a mark that only grows from a process to those it
// starts (on Linux the clock tick of its start); nullopt where the platform cannot tell.
std::optional<std::uint64_t> start_mark_of(std::int64_t pid) noexcept;

// Makes the suite the reaper of its orphaned descendants where the platform allows it, so
// that a scope can still find and end what left its child's group or session.
void adopt_orphans() noexcept;

}  // namespace nerb::platform::native
