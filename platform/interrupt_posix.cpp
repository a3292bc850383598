// POSIX side of interrupts: the signals stay blocked in every thread and one thread takes
// them with sigwait(), so all the work happens in ordinary code instead of a handler.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/interrupt.h"

namespace nerb::platform {
namespace {

// Sent to the watcher's thread alone, to tell it to stop.
constexpr int kWakeSignal = SIGUSR1;

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, kWakeSignal}) sigaddset(&set, signal);
  return set;
}

std::optional<Interrupt> interrupt_of(int signal) {
  switch (signal) {
    case SIGINT:
      return Interrupt::interrupt;
    case SIGTERM:
      return Interrupt::terminate;
    case SIGHUP:
      return Interrupt::hangup;
    case SIGQUIT:
      return Interrupt::quit;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string interrupt_name(Interrupt kind) {
  switch (kind) {
    case Interrupt::terminate:
      return "SIGTERM";
    case Interrupt::hangup:
      return "SIGHUP";
    case Interrupt::quit:
      return "SIGQUIT";
    case Interrupt::interrupt:
      break;
  }
  return "SIGINT";
}

void hold_interrupts() {
  const sigset_t set = watched_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct InterruptWatcher::State {
  std::function<void(Interrupt)> on_first;
  std::function<void()> on_again;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

namespace {

void watch(InterruptWatcher::State& state) {
  const sigset_t set = watched_signals();
  std::optional<Interrupt> first;
  for (;;) {
    int signal = 0;
    if (::sigwait(&set, &signal) != 0) continue;
    if (signal == kWakeSignal) {
      if (state.stopping.load()) return;
      continue;  // not ours to act on
    }
    const std::optional<Interrupt> kind = interrupt_of(signal);
    if (!kind) continue;
    if (!first) {
      first = kind;
      state.on_first(*kind);
      continue;
    }
    state.on_again();
    std::_Exit(interrupt_exit_status(*first));
  }
}

}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void(Interrupt)> on_first,
                                   std::function<void()> on_again)
    : state_(std::make_unique<State>()) {
  state_->on_first = std::move(on_first);
  state_->on_again = std::move(on_again);
  // An ignored signal may be dropped even while blocked, and the thread could then never be
  // told to stop; the wake signal only ever reaches the watcher, which blocks it.
  struct sigaction wake {};
  if (::sigaction(kWakeSignal, nullptr, &wake) == 0 && wake.sa_handler == SIG_IGN) {
    wake.sa_handler = SIG_DFL;
    ::sigaction(kWakeSignal, &wake, nullptr);
  }
  // The thread inherits a mask with the signals blocked, whatever the caller's, so none
  // can take the default way through it before it waits for them.
  const sigset_t set = watched_signals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  try {
    state_->thread = std::thread(watch, std::ref(*state_));
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

InterruptWatcher::~InterruptWatcher() {
  state_->stopping.store(true);
  ::pthread_kill(state_->thread.native_handle(), kWakeSignal);
  state_->thread.join();
}

}  // namespace nerb::platform
