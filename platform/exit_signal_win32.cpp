// A child's exit as a second handle of its process, signalled once it has exited.
#include "platform/exit_signal.h"
#include "platform/handle_win32.h"
#include "platform/spawn_win32.h"

namespace nerb::platform::native {

Handle exit_signal(Process& process) noexcept {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle_of(process.process), ::GetCurrentProcess(),
                         &copy, SYNCHRONIZE, FALSE, 0)) {
    return Handle();
  }
  return owned(copy);
}

bool exit_signalled(const Handle& signal, bool block) noexcept {
  return ::WaitForSingleObject(handle_of(signal), block ? INFINITE : 0) == WAIT_OBJECT_0;
}

}  // namespace nerb::platform::native
