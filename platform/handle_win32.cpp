/*
 * Closes an owned HANDLE and empties its holder, and turns the calling thread's last error into an
 * exception.
 */
#include "platform/handle_win32.h"

#include "platform/throw_os.h"

namespace nerb::platform::native {

void Handle::reset() noexcept {
  if (raw_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(raw_));
  raw_ = kNone;
}

void throw_last(const std::string& what) {
  throw_os(what, static_cast<long>(::GetLastError()));
}

}  // namespace nerb::platform::native
