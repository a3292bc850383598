// Interrupts from the user or the system (POSIX: SIGINT, SIGTERM, SIGHUP, SIGQUIT; Windows: Ctrl-C,
// Ctrl-Break, closing the console, logoff, shutdown), turned into calls on an ordinary thread
// so that the run can wind down cleanly. Implemented in interrupt_posix.cpp and
// interrupt_win32.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace nerb::platform {

enum class Interrupt {
  interrupt,  // SIGINT, Ctrl-C, Ctrl-Break
  terminate,  // SIGTERM, console closed, logoff, shutdown
  hangup,     // SIGHUP: the controlling terminal went away
  quit,       // SIGQUIT: Ctrl-\ (POSIX only)
};

// The status a process ends with when it stops because of `kind`, the shells' 128 + signal
// number: 130, 143, 129, 131 (the same numbers on Windows).
int interrupt_exit_status(Interrupt kind);

// The platform's name for `kind` ("SIGINT", "Ctrl-C", ...), for reports.
std::string interrupt_name(Interrupt kind);

// Keeps interrupts from ending the process before a watcher takes them. Call in main before
// any thread starts: POSIX blocks the signals in the calling thread, and every thread started
// later inherits that (children start with an empty mask all the same). Nothing on Windows.
void hold_interrupts();

// While it lives, a thread of its own receives interrupts. The first calls `on_first` on that
// thread; any later one calls `on_again`, which must end what must not outlive the process,
// and then ends the process at once with the status of the first. Both callbacks run on the
// watcher's thread, never in a signal handler, and must not wait for the run to finish.
// Without hold_interrupts() an interrupt may still end the process the default way.
class InterruptWatcher {
 public:
  InterruptWatcher(std::function<void(Interrupt)> on_first, std::function<void()> on_again);
  ~InterruptWatcher();  // stops the thread; no callback runs after it returns
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace nerb::platform
