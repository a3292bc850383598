// macOS and the portable build: a secondary thread's stack is small already (512 KiB on
// macOS), and the allocator is the system's own.
#include "platform/footprint.h"

namespace nerb::platform::native {

void limit_footprint() noexcept {}

}  // namespace nerb::platform::native
