// When a child exited, seen as it happens rather than when its owner comes to wait. Where the
// platform gives the exit as a handle (exit_signal.h), the loop that drains the child's pipes
// waits on it too and stamps the moment; elsewhere a thread of its own waits on the child
// without reaping it (spawn.h's wait). Internal to the platform layer. The moment is the real
// end of a run whose output something the child started still holds open, or whose owner
// looks only later.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/handle.h"
#include "platform/spawn.h"

namespace nerb::platform::native {

// Copies share one watch: the drain's thread and the child's handle see the same stamp.
class ExitWatch {
 public:
  ExitWatch() = default;  // watches nothing: exited_at() is always nullopt
  // Starts watching `process`: by its exit signal, or else on a thread that holds the child
  // (unreaped) until it has seen the end. A thread that cannot be started leaves the watch
  // blind.
  static ExitWatch start(std::shared_ptr<Process> process) noexcept;
  // For tests of the thread that stands in where there is no exit signal: start() uses the
  // thread from now on (`on`), or the signal again.
  static void watch_by_thread_only(bool on) noexcept;

  bool watching() const noexcept { return state_ != nullptr; }
  // What a drain waits on for the exit, beside the pipes; null when a thread watches.
  const Handle* signal() const noexcept;
  // Notes the exit as seen now, unless it was noted already; for a watch by signal, by the
  // drain that saw the signal or by an owner that saw the end itself.
  void stamp() const noexcept;
  // Whether the exit is noted (for a watch by thread: whether the thread has let go).
  bool stamped() const noexcept;

  // When the child exited, once the watch has seen it (and, by thread, let go of it); waits
  // `within` at most to note an end its caller has seen already.
  std::optional<std::chrono::steady_clock::time_point> exited_at(
      std::chrono::milliseconds within = std::chrono::milliseconds(0)) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// For a child its owner has just seen end: when the watch saw it, no later than now, once the
// watch has let go of the child (so that its owner may collect it); nullopt for a blind watch.
std::optional<std::chrono::steady_clock::time_point> seen_exit(const ExitWatch& watch);

}  // namespace nerb::platform::native
