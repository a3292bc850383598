#include "harness/interrupt_gate.h"

namespace nerb::harness {

InterruptGate::InterruptGate()
    : watcher_(platform::InterruptCalls{
          [this](platform::Interrupt kind) { on_first(kind); }, [this] { on_again(); },
          [this](bool stopping) { on_job_stop(stopping); },
          [this](std::int64_t sender) { return sent_by_run(sender); }}) {}

std::optional<platform::Interrupt> InterruptGate::close() {
  return watcher_.close();
}

InterruptGate::Attachment InterruptGate::attach(LoopCalls calls) {
  std::optional<platform::Interrupt> already;
  {
    const std::lock_guard lock(mutex_);
    loop_ = std::move(calls);
    already = watcher_.first();
  }
  // One that came before the loop started (between repetitions) stops it before any check.
  if (already && loop_.on_first) loop_.on_first(*already);
  return Attachment(*this);
}

InterruptGate::Attachment::~Attachment() {
  const std::lock_guard lock(gate_.mutex_);
  gate_.loop_ = {};
}

void InterruptGate::on_first(platform::Interrupt kind) {
  const std::lock_guard lock(mutex_);
  if (loop_.on_first) loop_.on_first(kind);
}

void InterruptGate::on_again() noexcept {
  // The process ends right after: whatever the loop in progress started must not outlive it.
  const std::lock_guard lock(mutex_);
  if (loop_.end_all) loop_.end_all();
}

void InterruptGate::on_job_stop(bool stopping) {
  const std::lock_guard lock(mutex_);
  if (loop_.job_stop) loop_.job_stop(stopping);
}

bool InterruptGate::sent_by_run(std::int64_t sender) {
  const std::lock_guard lock(mutex_);
  return loop_.sent_by_run && loop_.sent_by_run(sender);
}

}  // namespace nerb::harness
