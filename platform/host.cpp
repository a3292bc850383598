/*
 * Reports the hardware thread count, raising the library's 0 for "unknown" to 1.
 */
#include "platform/host.h"

#include <algorithm>
#include <thread>

namespace nerb::platform {

unsigned cpu_count() {
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace nerb::platform
