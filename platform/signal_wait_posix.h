// Taking one blocked signal and, where the system tells, who sent it. Internal to the
// platform layer; implemented in signal_wait_siginfo.cpp (Linux) and signal_wait_darwin.cpp
// (macOS, which has no sigwaitinfo()).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>

namespace nerb::platform::native {

struct TakenSignal {
  int number = 0;
  // The process that sent it with kill() or sigqueue(); nullopt when the kernel raised it
  // (a terminal's Ctrl-Z) or the system does not tell.
  std::optional<pid_t> sender;
};

// Waits for one of `set`, which the calling thread blocks; nullopt when the wait was broken
// off (call again).
std::optional<TakenSignal> take_signal(const sigset_t& set);

// Takes `signal` when it is pending, without waiting; whether it was.
bool take_if_pending(int signal);

}  // namespace nerb::platform::native
