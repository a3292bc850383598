#include <signal.h>

#include <cerrno>
#include <ctime>

#include "platform/signal_wait_posix.h"

namespace nerb::platform::native {

std::optional<TakenSignal> take_signal(const sigset_t& set) {
  siginfo_t info{};
  const int number = ::sigwaitinfo(&set, &info);
  if (number < 0) return std::nullopt;
  TakenSignal taken{number, std::nullopt};
  // Only a process's kill(), tgkill() or sigqueue() names a sender; the kernel's own (a
  // terminal's keys) names none.
  bool from_process = info.si_code == SI_USER || info.si_code == SI_QUEUE;
#ifdef SI_TKILL
  from_process = from_process || info.si_code == SI_TKILL;
#endif
  if (from_process) {
    taken.sender = info.si_pid;
  }
  return taken;
}

bool take_if_pending(int signal) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  const timespec now{0, 0};
  return ::sigtimedwait(&one, nullptr, &now) == signal;
}

}  // namespace nerb::platform::native
