#include "platform/exit_watch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/background_threads.h"
#include "platform/os_error.h"

namespace nerb::platform::native {

struct ExitWatch::State {
  std::mutex mutex;
  std::condition_variable seen;
  std::optional<std::chrono::steady_clock::time_point> exited_at;
  bool let_go = false;  // the thread no longer holds the child: `exited_at` is final
};

ExitWatch ExitWatch::start(std::shared_ptr<Process> process) noexcept {
  ExitWatch watch;
  try {
    auto state = std::make_shared<State>();
    // Detached, like a receiver's drain: it ends when the child does, which the child's scope
    // makes sure of at the latest; its mark lets the process wait for it before it exits.
    start_background_thread([state, process = std::move(process)]() mutable {
      std::optional<std::chrono::steady_clock::time_point> at;
      try {
        wait(*process, true);
        at = std::chrono::steady_clock::now();
      } catch (const OsError&) {
        // Not known: the owner's own wait is the end it has.
      }
      // Let go of before it is said: an owner that has seen the end may then collect the
      // child, which it can only do once it holds it alone.
      process.reset();
      {
        const std::lock_guard lock(state->mutex);
        state->exited_at = at;
        state->let_go = true;
      }
      state->seen.notify_all();
    });
    watch.state_ = std::move(state);
  } catch (const std::exception&) {
    // Blind: the ends are those the owner sees.
  }
  return watch;
}

std::optional<std::chrono::steady_clock::time_point> ExitWatch::exited_at(
    std::chrono::milliseconds within) const {
  if (!state_) return std::nullopt;
  std::unique_lock lock(state_->mutex);
  state_->seen.wait_for(lock, within, [this] { return state_->let_go; });
  return state_->exited_at;
}

std::optional<std::chrono::steady_clock::time_point> seen_exit(const ExitWatch& watch) {
  const auto now = std::chrono::steady_clock::now();
  if (!watch.watching()) return std::nullopt;
  // The watch woke with its owner at the end, so this wait is a moment; bounded all the same.
  const auto seen = watch.exited_at(std::chrono::seconds(1));
  return std::min(seen.value_or(now), now);
}

}  // namespace nerb::platform::native
