#include "platform/process.h"
#include "platform/win32_api.h"

namespace nerb::platform {

void prepare_process() {
  // A child that crashes ends with its exception code instead of waiting on an error dialog;
  // children inherit the mode.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace nerb::platform
