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
#include "platform/job_control_posix.h"
#include "platform/signal_wait_posix.h"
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

// Ctrl-Z. The checks' processes, which lead groups of their own and so are out of the
// terminal's reach, are stopped first; then the process takes SIGTSTP's default, which the
// system makes a stop of the whole process, or drops: a continuation that comes at any time
// after the signal is put back pending drops it, as SIGCONT drops every pending stop. So no
// continuation is lost, however long the checks' processes take to stop. Once continued, they
// go on too, and their clocks with them.
void stop_with_the_job(native::InterruptDispatch& dispatch) {
  // One that came while the sender was looked at: continued before the stop was made.
  if (native::take_if_pending(SIGCONT)) return;
  ::kill(::getpid(), SIGTSTP);
  dispatch.job_stop(true);
  note_stop_began();
  // Let through on this thread alone, where nothing is done between the two calls: the
  // default action stops every thread, and the first call returns once continued.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  note_stop_ended();
  dispatch.job_stop(false);
}

// Whether a Ctrl-Z from `sender` is the user's to make: not one that a run's own process
// sent, nor one in an orphaned process group, where the system would discard its default
// stop (a continuation might never come: nothing outside the group's session can send one
// there as a shell would).
bool obeys_job_stop(native::InterruptDispatch& dispatch, std::optional<pid_t> sender) {
  if (sender && dispatch.sent_by_run(*sender)) return false;
  return !native::own_group_is_orphaned();
}

void watch(InterruptWatcher::State& state) {
  const sigset_t set = watched_signals();
  for (;;) {
    const std::optional<native::TakenSignal> taken = native::take_signal(set);
    if (!taken) continue;
    const int signal = taken->number;
    if (signal == kWakeSignal) {
      if (state.stopping.load()) break;
      continue;  // not ours to act on
    }
    if (signal == SIGTSTP) {
      if (obeys_job_stop(state.dispatch, taken->sender)) stop_with_the_job(state.dispatch);
    } else if (const std::optional<Interrupt> kind = interrupt_of(signal)) {
      state.dispatch.take(*kind);
    }
    // SIGCONT has continued the process already, whoever takes it; its taking does nothing.
  }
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
  return state_->dispatch.close(take_pending());
}

std::optional<Interrupt> InterruptWatcher::first() const {
  return state_->dispatch.first();
}

}  // namespace nerb::platform
