// When a child exited, seen as it happens rather than when its owner comes to wait: a thread
// of its own waits on the child without reaping it (spawn.h's wait) and notes the moment.
// Internal to the platform layer. The moment is the real end of a run whose output something
// the child started still holds open, or whose owner looks only later.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/spawn.h"

namespace nerb::platform::native {

class ExitWatch {
 public:
  ExitWatch() = default;  // watches nothing: exited_at() is always nullopt
  // Starts watching `process`, which the watch holds (unreaped) until it has seen the end. A
  // thread that cannot be started leaves the watch blind.
  static ExitWatch start(std::shared_ptr<Process> process) noexcept;

  bool watching() const noexcept { return state_ != nullptr; }

  // When the child exited, once the watch has seen it and let go of it; waits `within` at most
  // to note an end its caller has seen already.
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
