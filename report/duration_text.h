// Durations as the reports write them.
#pragma once

#include <chrono>
#include <string>

namespace nerb::report {

// Seconds with a fixed number of decimals, e.g. "2.05" for 2046 ms at 2 decimals.
std::string fixed_seconds(std::chrono::nanoseconds duration, int decimals);

// Seconds to the microsecond, without trailing zeros, e.g. "0.012" (a JSON number).
std::string plain_seconds(std::chrono::nanoseconds duration);

// Whole milliseconds, rounded down: the figures the reports give.
long long whole_ms(std::chrono::nanoseconds duration);
// The same with its unit: "412 ms".
std::string ms_text(std::chrono::nanoseconds duration);

}  // namespace nerb::report
