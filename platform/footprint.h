// What the suite's own process takes of the machine, kept small so that a process limit
// (which counts threads) or an address-space limit is met by the checks, not by the suite:
// set once at the start, before any thread is made. Internal to the platform layer;
// implemented in footprint_linux.cpp, and for other systems in footprint_portable.cpp.
#pragma once

#include <cstddef>

namespace nerb::platform::native {

// The stack of a thread that only waits on and copies what children write, or watches
// them: such a thread's work is shallow.
inline constexpr std::size_t kSmallThreadStack = 256 * 1024;

// With glibc: at most two malloc arenas, however many threads allocate (each arena reserves
// 64 MiB of address space), and kSmallThreadStack for every thread made without a size of
// its own (std::thread), in place of the 8 MiB a stack limit gives. Nothing elsewhere.
void limit_footprint() noexcept;

}  // namespace nerb::platform::native
