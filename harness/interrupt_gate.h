// Interrupts taken for the whole life of the suite's process, from the start of main to its
// exit: every repetition, the time between them, the writing of the reports and what comes
// before the first check. The run loop in progress is told of the first; a second one ends
// that loop's processes and then the process itself (platform/interrupt.h), and so does the
// first once the wind-down has taken longer than its bound. Ctrl-Z stops the running loop's
// processes with the suite, unless one of them sent it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/interrupt.h"

namespace nerb::harness {

class InterruptGate {
 public:
  InterruptGate();
  InterruptGate(const InterruptGate&) = delete;
  InterruptGate& operator=(const InterruptGate&) = delete;

  // The first interrupt, once it has come. Held by the gate's watcher alone: the run loop
  // and the run's totals read it here.
  std::optional<platform::Interrupt> first() const { return watcher_.first(); }

  // Stops taking interrupts, once the exit status is about to be returned; gives the first
  // interrupt, also one that came just as the gate closed.
  std::optional<platform::Interrupt> close();

  // What a run loop has the gate do while it goes, each on the watcher's thread.
  struct LoopCalls {
    std::function<void(platform::Interrupt)> on_first;   // at once when one came already
    std::function<void()> end_all;                       // at a second one
    std::function<void(bool stopping)> job_stop;         // Ctrl-Z, and the continuation
    std::function<bool(std::int64_t)> sent_by_run = {};  // whether a process is the run's own
  };
  // Undone by the Attachment.
  class Attachment {
   public:
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

   private:
    friend class InterruptGate;
    explicit Attachment(InterruptGate& gate) : gate_(gate) {}
    InterruptGate& gate_;
  };
  [[nodiscard]] Attachment attach(LoopCalls calls);

 private:
  void on_first(platform::Interrupt kind);
  void on_again() noexcept;
  void on_job_stop(bool stopping);
  bool sent_by_run(std::int64_t sender);

  std::mutex mutex_;
  LoopCalls loop_;
  platform::InterruptWatcher watcher_;  // last: its callbacks use what is above
};

}  // namespace nerb::harness
