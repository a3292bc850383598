// Interrupts from the user or the system (POSIX: SIGINT, SIGTERM, SIGHUP, SIGQUIT; Windows: Ctrl-C,
// Ctrl-Break, closing the console, logoff, shutdown), turned into calls on an ordinary thread
// so that the run can wind down cleanly. Implemented in interrupt_posix.cpp and
// interrupt_win32.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// Keeps interrupts (and, on POSIX, Ctrl-Z and the continuation) from acting before a watcher
// takes them. Ctrl-Z stops the process the system's way, after the run's processes, and not
// at all where the system would discard the stop (an orphaned process group) or where one of
// the run's own processes sent it.
// Call in main before any thread starts: POSIX blocks the signals in the calling thread, and
// every thread started later inherits that (children start with an empty mask all the same).
// Nothing on Windows.
void hold_interrupts();

// What a watcher does with what it takes. Every callback runs on a thread of the watcher's,
// never in a signal handler, and must not wait for the run to finish.
struct InterruptCalls {
  // The first interrupt.
  std::function<void(Interrupt)> on_first;
  // Just before the process ends at a second interrupt, or when the first one's wind-down
  // passed its bound: ends what must not outlive the process.
  std::function<void()> on_again;
  // Ctrl-Z (POSIX only): with true just before the process stops, with false once it has
  // been continued. May be empty.
  std::function<void(bool stopping)> on_job_stop;
  // Whether the process `sender` is one the run started or that descends from one: a Ctrl-Z
  // it sends is then ignored, so that what the suite tests cannot stop the suite's clocks.
  // May be empty (none is).
  std::function<bool(std::int64_t sender)> sent_by_run = {};
  // How long the process has, after the first interrupt, to close the watcher; past it, the
  // process ends as at a second one. Nothing blocked (a report written into a pipe nobody
  // reads, a full disk) can then keep the process from ending.
  std::chrono::milliseconds wind_down_bound{10000};
};

// While it lives, a thread of its own receives interrupts: the first calls `on_first`; a
// second calls `on_again` and then ends the process at once with the status of the first.
// Without hold_interrupts() an interrupt may still end the process the default way.
class InterruptWatcher {
 public:
  explicit InterruptWatcher(InterruptCalls calls);
  ~InterruptWatcher();  // closes it
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  // The first interrupt, once it has come: the one record of it, which everything above
  // reads rather than keeping a copy.
  std::optional<Interrupt> first() const;
  // Stops watching; no callback runs after it returns. Returns the first interrupt, also one
  // that came as the watcher stopped and was still pending (POSIX), so that none is lost;
  // first() gives it from then on as well.
  std::optional<Interrupt> close();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace nerb::platform
