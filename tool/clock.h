// Wall-clock readings in the forms the tool stores.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace nerb::tool {

// "YYYY-MM-DDTHH:MM:SSZ" (UTC, whole seconds).
std::string rfc3339_utc(std::chrono::system_clock::time_point when);
std::string rfc3339_utc_now();

// Nanoseconds since the Unix epoch; orders messages by arrival across processes.
std::uint64_t realtime_ns();

}  // namespace nerb::tool
