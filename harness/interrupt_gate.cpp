#include "harness/interrupt_gate.h"

namespace nerb::harness {

InterruptGate::InterruptGate()
    : watcher_([this](platform::Interrupt kind) { on_first(kind); }, [this] { on_again(); }) {}

std::optional<platform::Interrupt> InterruptGate::first() const {
  const std::lock_guard lock(mutex_);
  return first_;
}

InterruptGate::Attachment InterruptGate::attach(std::function<void(platform::Interrupt)> on_first,
                                                std::function<void()> end_all) {
  std::optional<platform::Interrupt> already;
  {
    const std::lock_guard lock(mutex_);
    loop_on_first_ = std::move(on_first);
    loop_end_all_ = std::move(end_all);
    already = first_;
  }
  // One that came before the loop started (between repetitions) stops it before any check.
  if (already) loop_on_first_(*already);
  return Attachment(*this);
}

InterruptGate::Attachment::~Attachment() {
  const std::lock_guard lock(gate_.mutex_);
  gate_.loop_on_first_ = nullptr;
  gate_.loop_end_all_ = nullptr;
}

void InterruptGate::on_first(platform::Interrupt kind) {
  const std::lock_guard lock(mutex_);
  if (!first_) first_ = kind;
  if (loop_on_first_) loop_on_first_(kind);
}

void InterruptGate::on_again() noexcept {
  // The process ends right after: whatever the loop in progress started must not outlive it.
  const std::lock_guard lock(mutex_);
  if (loop_end_all_) loop_end_all_();
}

}  // namespace nerb::harness
