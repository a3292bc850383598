// Windows side of interrupts: a console control handler. The system runs it on a thread of
// its own, which is where the callbacks run. There is no Ctrl-Z to take.
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/interrupt.h"
#include "platform/interrupt_dispatch.h"
#include "platform/win32_api.h"

namespace nerb::platform {

struct InterruptWatcher::State {
  explicit State(InterruptCalls calls) : dispatch(std::move(calls)) {}
  native::InterruptDispatch dispatch;
  State* previous = nullptr;  // the watcher this one stands in for while it lives
  bool closed = false;
  int handlers_waiting = 0;  // handlers that wait for the wind-down; under g_mutex
};

namespace {

// A console handler gets no context, so the watcher it serves is found here.
std::mutex g_mutex;
std::condition_variable g_handler_left;
InterruptWatcher::State* g_watcher = nullptr;

Interrupt interrupt_of(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return Interrupt::interrupt;
    default:
      return Interrupt::terminate;
  }
}

BOOL WINAPI on_console_event(DWORD event) {
  InterruptWatcher::State* watcher = nullptr;
  {
    // Held while the watcher takes it, so that the watcher cannot close meanwhile.
    const std::lock_guard lock(g_mutex);
    watcher = g_watcher;
    if (watcher == nullptr) return FALSE;  // the default: the process ends
    watcher->dispatch.take(interrupt_of(event));
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    ++watcher->handlers_waiting;
  }
  // For a closed console, logoff or shutdown the process ends as soon as this returns, so
  // hold on, within the time the system allows, until the run has wound down.
  watcher->dispatch.wait_closed();
  {
    const std::lock_guard lock(g_mutex);
    --watcher->handlers_waiting;
  }
  g_handler_left.notify_all();
  return TRUE;
}

}  // namespace

std::string interrupt_name(Interrupt kind) {
  switch (kind) {
    case Interrupt::terminate:
      return "console close";
    case Interrupt::hangup:
      return "hangup";
    case Interrupt::quit:  // no such event on Windows
    case Interrupt::interrupt:
      break;
  }
  return "Ctrl-C";
}

void hold_interrupts() {}

InterruptWatcher::InterruptWatcher(InterruptCalls calls)
    : state_(std::make_unique<State>(std::move(calls))) {
  {
    const std::lock_guard lock(g_mutex);
    state_->previous = g_watcher;
    g_watcher = state_.get();
  }
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWatcher::~InterruptWatcher() {
  close();
}

std::optional<Interrupt> InterruptWatcher::first() const {
  return state_->dispatch.first();
}

std::optional<Interrupt> InterruptWatcher::close() {
  if (!state_->closed) {
    state_->closed = true;
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    const std::lock_guard lock(g_mutex);
    g_watcher = state_->previous;
  }
  const std::optional<Interrupt> first = state_->dispatch.close();
  // A handler that waited for this lets go of the watcher before it can be destroyed.
  std::unique_lock lock(g_mutex);
  g_handler_left.wait(lock, [this] { return state_->handlers_waiting == 0; });
  return first;
}

}  // namespace nerb::platform
