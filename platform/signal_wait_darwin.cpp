// macOS has neither sigwaitinfo() nor sigtimedwait(): sigwait() tells no sender, and a
// pending signal is seen through sigpending() before it is taken.
#include <signal.h>

#include "platform/signal_wait_posix.h"

namespace nerb::platform::native {

std::optional<TakenSignal> take_signal(const sigset_t& set) {
  int number = 0;
  if (::sigwait(&set, &number) != 0) return std::nullopt;
  return TakenSignal{number, std::nullopt};
}

bool take_if_pending(int signal) {
  sigset_t pending;
  if (::sigpending(&pending) != 0 || sigismember(&pending, signal) != 1) return false;
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  int got = 0;
  return ::sigwait(&one, &got) == 0;  // returns at once: it is pending
}

}  // namespace nerb::platform::native
