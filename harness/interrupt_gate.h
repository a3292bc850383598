// Interrupts taken for the whole of a run: every repetition, the time between them and the
// writing of the reports. The run loop in progress is told of the first; a second one ends
// that loop's processes and then the process itself (platform/interrupt.h).
#pragma once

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

  // The first interrupt, once it has come.
  std::optional<platform::Interrupt> first() const;

  // While a run loop goes: `on_first` is called (at once when one came already) and
  // `end_all` at a second one, both on the watcher's thread. Undone by the Attachment.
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
  [[nodiscard]] Attachment attach(std::function<void(platform::Interrupt)> on_first,
                                  std::function<void()> end_all);

 private:
  void on_first(platform::Interrupt kind);
  void on_again() noexcept;

  mutable std::mutex mutex_;
  std::optional<platform::Interrupt> first_;
  std::function<void(platform::Interrupt)> loop_on_first_;
  std::function<void()> loop_end_all_;
  platform::InterruptWatcher watcher_;  // last: its callbacks use what is above
};

}  // namespace nerb::harness
