#include "platform/interrupt.h"

#include <cstdlib>

#include "platform/interrupt_dispatch.h"
#include "platform/stopped_time.h"

namespace nerb::platform {

int interrupt_exit_status(Interrupt kind) {
  switch (kind) {
    case Interrupt::terminate:
      return 143;
    case Interrupt::hangup:
      return 129;
    case Interrupt::quit:
      return 131;
    case Interrupt::interrupt:
      break;
  }
  return 130;
}

namespace native {

void InterruptDispatch::take(Interrupt kind) {
  std::unique_lock lock(mutex_);
  if (closed_) return;
  if (first_) {
    const Interrupt first = *first_;
    // end_process() never returns, so a lock kept here would block `on_again` if it asked for
    // first().
    lock.unlock();
    end_process(first);
  }
  first_ = kind;
  try {
    bound_ = std::thread([this, kind] { bound_wind_down(kind); });
  } catch (...) {
    // No thread for the bound: the wind-down is then bounded by a second interrupt alone.
  }
  lock.unlock();
  calls_.on_first(kind);
}

void InterruptDispatch::job_stop(bool stopping) {
  if (calls_.on_job_stop) calls_.on_job_stop(stopping);
}

bool InterruptDispatch::sent_by_run(std::int64_t sender) {
  return calls_.sent_by_run && calls_.sent_by_run(sender);
}

std::optional<Interrupt> InterruptDispatch::first() const {
  const std::lock_guard lock(mutex_);
  return first_;
}

void InterruptDispatch::wait_closed() {
  std::unique_lock lock(mutex_);
  closed_changed_.wait(lock, [this] { return closed_; });
}

std::optional<Interrupt> InterruptDispatch::close(std::optional<Interrupt> late) {
  std::optional<Interrupt> first;
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    if (!first_) first_ = late;
    first = first_;
  }
  closed_changed_.notify_all();
  if (bound_.joinable()) bound_.join();
  return first;
}

void InterruptDispatch::bound_wind_down(Interrupt first) {
  // Time the process could run: a Ctrl-Z during the wind-down holds the bound too.
  const RunningClock::time_point until = RunningClock::now() + calls_.wind_down_bound;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (closed_) return;
      const RunningClock::time_point now = RunningClock::now();
      if (now >= until) break;
      closed_changed_.wait_for(lock, until - now);
    }
  }
  end_process(first);
}

void InterruptDispatch::end_process(Interrupt first) noexcept {
  // A second interrupt and the bound may come together: one of them ends the process.
  ending_.lock();
  if (calls_.on_again) calls_.on_again();
  // Skips destructors and exit handlers, which could wait on whatever stalled the wind-down.
  std::_Exit(interrupt_exit_status(first));
}

}  // namespace native
}  // namespace nerb::platform
