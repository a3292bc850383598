// POSIX side of interrupts: the signals stay blocked in every thread and one thread takes
// them with sigwait(), so all the work happens in ordinary code instead of a handler.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/interrupt.h"
#include "platform/interrupt_dispatch.h"
#include "platform/stopped_time.h"

namespace nerb::platform {
namespace {

// Sent to the watcher's thread alone, to tell it to stop.
constexpr int kWakeSignal = SIGUSR1;

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kInterruptSignals) sigaddset(&set, signal);
  // Ctrl-Z, and the continuation, which must wait for the watcher rather than reach another
  // thread (a continued process goes on at once whoever takes the signal).
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, kWakeSignal);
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
  explicit State(InterruptCalls calls) : dispatch(std::move(calls)) {}
  native::InterruptDispatch dispatch;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

namespace {

// Ctrl-Z: the checks' processes, which lead groups of their own and so are out of the
// terminal's reach, are stopped first; the process then stops itself, as SIGTSTP's default
// would. The stop takes hold after kill() returns, and lasts until SIGCONT comes (a SIGCONT
// pending from before is dropped by the stop itself).
void stop_with_the_job(native::InterruptDispatch& dispatch) {
  dispatch.job_stop(true);
  note_stop_began();
  ::kill(::getpid(), SIGSTOP);
}

// Once continued, the checks' processes go on too, and their clocks with them.
void continue_with_the_job(native::InterruptDispatch& dispatch) {
  note_stop_ended();
  dispatch.job_stop(false);
}

void watch(InterruptWatcher::State& state) {
  const sigset_t set = watched_signals();
  bool stopped = false;  // by Ctrl-Z, until the continuation
  for (;;) {
    int signal = 0;
    if (::sigwait(&set, &signal) != 0) continue;
    if (signal == kWakeSignal) {
      if (state.stopping.load()) break;
      continue;  // not ours to act on
    }
    if (signal == SIGTSTP) {
      if (!stopped) stop_with_the_job(state.dispatch);
      stopped = true;
    } else if (signal == SIGCONT) {
      // Without a stop of its own (SIGSTOP from elsewhere) nothing was held to let go.
      if (stopped) continue_with_the_job(state.dispatch);
      stopped = false;
    } else if (const std::optional<Interrupt> kind = interrupt_of(signal)) {
      state.dispatch.take(*kind);
    }
  }
  if (stopped) note_stop_ended();
}

// An interrupt that came after the watcher's thread stopped waits, blocked in every thread;
// taken here, it still counts.
std::optional<Interrupt> take_pending() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return std::nullopt;
  std::optional<Interrupt> taken;
  for (int signal : kInterruptSignals) {
    if (sigismember(&pending, signal) != 1) continue;
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    int got = 0;
    ::sigwait(&one, &got);  // returns at once: it is pending
    if (!taken) taken = interrupt_of(got);
  }
  return taken;
}

}  // namespace

InterruptWatcher::InterruptWatcher(InterruptCalls calls)
    : state_(std::make_unique<State>(std::move(calls))) {
  // An ignored signal may be dropped even while blocked: the thread could then never be told
  // to stop, nor see the continuation after a Ctrl-Z. Both only ever reach the watcher,
  // which blocks them, and SIGCONT's default does nothing beyond continuing the process.
  for (const int signal : {kWakeSignal, SIGCONT}) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      action.sa_handler = SIG_DFL;
      ::sigaction(signal, &action, nullptr);
    }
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
  close();
}

std::optional<Interrupt> InterruptWatcher::close() {
  if (state_->thread.joinable()) {
    state_->stopping.store(true);
    ::pthread_kill(state_->thread.native_handle(), kWakeSignal);
    state_->thread.join();
  }
  const std::optional<Interrupt> late = take_pending();
  const std::optional<Interrupt> first = state_->dispatch.close();
  return first ? first : late;
}

}  // namespace nerb::platform
