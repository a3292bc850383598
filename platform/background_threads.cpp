#include "platform/background_threads.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace nerb::platform {
namespace {

// Process-wide, as the threads are.
struct Tally {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
};

// Never destroyed: a detached thread may still be letting go of its mark while the process
// exits, and must not find the tally torn down under it.
Tally& tally() {
  static Tally& instance = *new Tally;
  return instance;
}

}  // namespace

BackgroundMark::BackgroundMark() {
  const std::lock_guard lock(tally().mutex);
  ++tally().running;
}

BackgroundMark::BackgroundMark(BackgroundMark&& other) noexcept
    : counted_(std::exchange(other.counted_, false)) {}

BackgroundMark::~BackgroundMark() {
  if (!counted_) return;
  Tally& state = tally();
  {
    const std::lock_guard lock(state.mutex);
    --state.running;
  }
  state.changed.notify_all();
}

bool wait_for_background_threads(std::chrono::milliseconds most) noexcept {
  Tally& state = tally();
  try {
    std::unique_lock lock(state.mutex);
    return state.changed.wait_for(lock, most, [&state] { return state.running == 0; });
  } catch (...) {
    return false;
  }
}

}  // namespace nerb::platform
