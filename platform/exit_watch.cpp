#include "platform/exit_watch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/background_threads.h"
#include "platform/exit_signal.h"
#include "platform/os_error.h"

namespace nerb::platform::native {
namespace {

std::atomic<bool> thread_only{false};

}  // namespace

struct ExitWatch::State {
  Handle signal;  // invalid: a thread watches
  std::mutex mutex;
  std::condition_variable seen;
  std::optional<std::chrono::steady_clock::time_point> exited_at;
  bool let_go = false;  // nothing watches the child any more: `exited_at` is final
};

void ExitWatch::watch_by_thread_only(bool on) noexcept {
  thread_only = on;
}

ExitWatch ExitWatch::start(std::shared_ptr<Process> process) noexcept {
  ExitWatch watch;
  try {
    auto state = std::make_shared<State>();
    if (!thread_only) state->signal = exit_signal(*process);
    if (state->signal.valid()) {
      watch.state_ = std::move(state);
      return watch;
    }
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

const Handle* ExitWatch::signal() const noexcept {
  if (!state_ || !state_->signal.valid()) return nullptr;
  return &state_->signal;
}

void ExitWatch::stamp() const noexcept {
  if (!state_ || !state_->signal.valid()) return;
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->let_go) return;
    state_->exited_at = now;
    state_->let_go = true;
  }
  state_->seen.notify_all();
}

bool ExitWatch::stamped() const noexcept {
  if (!state_) return false;
  const std::lock_guard lock(state_->mutex);
  return state_->let_go;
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
  // Where no drain saw the signal (the pipes ended first), the owner's own sight of the end is
  // the moment; a thread woke with its owner at the end, so this wait is a moment, bounded
  // all the same.
  watch.stamp();
  const auto seen = watch.exited_at(std::chrono::seconds(1));
  return std::min(seen.value_or(now), now);
}

}  // namespace nerb::platform::native
