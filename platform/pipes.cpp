#include "platform/pipes.h"

namespace nerb::platform::native {

void throw_woken() {
  throw Woken("the check was stopped while its child's output was still being read");
}

}  // namespace nerb::platform::native
