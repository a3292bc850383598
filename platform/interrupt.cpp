#include "platform/interrupt.h"

namespace nerb::platform {

int interrupt_exit_status(Interrupt kind) {
  switch (kind) {
    case Interrupt::terminate:
      return 143;
    case Interrupt::hangup:
      return 129;
    case Interrupt::quit:
      return 131;
    case Interrupt::interrupt:
      break;
  }
  return 130;
}

}  // namespace nerb::platform
