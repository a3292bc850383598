// What a check cut short by its time limit saw of its background receiver: one that had
// handed out its output and ran on until the limit.
#pragma once

#include <optional>
#include <string>

#include "report/in_flight_text.h"

namespace nerb::report {

// "the receiver poll p2ptest --setup --once had written 14 bytes on stdout and was still
// running at the time limit; the check was waiting for it to end"; nullopt unless the run in
// flight was a background run that had written on stdout and had not ended by itself.
std::optional<std::string> time_limit_cause(const TimeLimitPassed& passed);

}  // namespace nerb::report
