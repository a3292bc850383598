// Windows side of interrupts: a console control handler. The system runs it on a thread of
// its own, which is where the callbacks run.
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/interrupt.h"
#include "platform/win32_api.h"

namespace nerb::platform {

struct InterruptWatcher::State {
  std::function<void(Interrupt)> on_first;
  std::function<void()> on_again;
  std::optional<Interrupt> first;
  State* previous = nullptr;  // the watcher this one stands in for while it lives
};

namespace {

// A console handler gets no context, so the watcher it serves is found here.
std::mutex g_mutex;
std::condition_variable g_watcher_changed;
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
  std::unique_lock lock(g_mutex);
  InterruptWatcher::State* const watcher = g_watcher;
  if (watcher == nullptr) return FALSE;  // the default: the process ends
  if (watcher->first) {
    watcher->on_again();
    std::_Exit(interrupt_exit_status(*watcher->first));
  }
  watcher->first = interrupt_of(event);
  watcher->on_first(*watcher->first);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // For a closed console, logoff or shutdown the process ends as soon as this returns, so
  // hold on, within the time the system allows, until the run has wound down.
  g_watcher_changed.wait(lock, [watcher] { return g_watcher != watcher; });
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

InterruptWatcher::InterruptWatcher(std::function<void(Interrupt)> on_first,
                                   std::function<void()> on_again)
    : state_(std::make_unique<State>()) {
  state_->on_first = std::move(on_first);
  state_->on_again = std::move(on_again);
  {
    const std::lock_guard lock(g_mutex);
    state_->previous = g_watcher;
    g_watcher = state_.get();
  }
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWatcher::~InterruptWatcher() {
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
  {
    const std::lock_guard lock(g_mutex);
    g_watcher = state_->previous;
  }
  g_watcher_changed.notify_all();
}

}  // namespace nerb::platform
