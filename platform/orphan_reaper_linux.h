// The suite as the reaper of its orphaned descendants (Linux). Internal to the platform
// layer.
//
// Orphans of the checks' descendants come to the suite (it is their subreaper) and are
// collected as they end (SIGCHLD, taken through a signalfd), so that no zombie counts against
// the user's process limit for longer than a moment. A child
// that a handle owns is never collected here: its handle waits for it, and its process group
// id must stay its own while anyone may signal the group.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

namespace nerb::platform::native::orphans {

// Held while a child is started and handed to its handle, and while ended orphans are
// collected, so that a child just started is never taken for an orphan.
std::unique_lock<std::mutex> lock_ownership();
// Under lock_ownership(): `pid` is owned by a handle from now on, or no longer.
void own(pid_t pid);
void disown(pid_t pid);

// Makes the suite the subreaper, notes what ran before it (processes the suite's shell left
// it: never the checks', never ended by the suite) and starts collecting ended orphans as
// they end. Call before any thread starts: it blocks SIGCHLD in the calling thread, which
// every thread started after it inherits, so that the collector learns of every end.
void adopt();
// Collects every ended orphan: a child that no handle owns and that is neither in the
// suite's own process group nor in one of what ran before it; returns nothing, blocks never.
void collect_ended();

// Whether `pid` (a child of the suite) is one of those that were there before the suite
// started, or shares a process group with one of them or with the suite itself: then it is
// not the checks'.
bool came_before_the_suite(pid_t pid);

}  // namespace nerb::platform::native::orphans
