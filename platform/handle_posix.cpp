/*
 * Closes an owned descriptor once and leaves the handle empty afterwards.
 */
#include <unistd.h>

#include "platform/handle.h"

namespace nerb::platform::native {

void Handle::reset() noexcept {
  if (raw_ != kNone) ::close(static_cast<int>(raw_));
  raw_ = kNone;
}

}  // namespace nerb::platform::native
