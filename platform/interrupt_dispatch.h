// What both sides of the watcher do with the interrupts they take, written once: the first is
// passed on and starts the bound on the wind-down; a second one, or the bound passing, ends
// what must not outlive the process and then the process. Internal to the platform layer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/interrupt.h"

namespace nerb::platform::native {

class InterruptDispatch {
 public:
  explicit InterruptDispatch(InterruptCalls calls) : calls_(std::move(calls)) {}
  ~InterruptDispatch() { close(); }
  InterruptDispatch(const InterruptDispatch&) = delete;
  InterruptDispatch& operator=(const InterruptDispatch&) = delete;

  // An interrupt taken by the watcher; ignored once closed.
  void take(Interrupt kind);
  // Ctrl-Z, around the process's own stop.
  void job_stop(bool stopping);
  // Whether `sender` is one of the run's own processes.
  bool sent_by_run(std::int64_t sender);
  std::optional<Interrupt> first() const;
  // Waits until the dispatch is closed.
  void wait_closed();
  // Takes no interrupt any more and stops the bound; returns the first interrupt, which is
  // `late` (one still pending as the watcher stopped) when none was taken before.
  std::optional<Interrupt> close(std::optional<Interrupt> late = std::nullopt);

 private:
  [[noreturn]] void end_process(Interrupt first) noexcept;
  void bound_wind_down(Interrupt first);

  InterruptCalls calls_;
  mutable std::mutex mutex_;
  std::condition_variable closed_changed_;
  bool closed_ = false;
  std::optional<Interrupt> first_;
  std::thread bound_;  // from the first interrupt on
  std::mutex ending_;  // held, for good, by whichever thread ends the process
};

}  // namespace nerb::platform::native
