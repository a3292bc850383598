// What a check cut short by its time limit saw of its background receiver: one that had
// handed out its output and ran on until the limit, or one that had exited while its stdout
// was held open.
#pragma once

#include <optional>
#include <string>

#include "report/in_flight_text.h"

namespace nerb::report {

// "the receiver poll p2ptest --setup --once had written 14 bytes on stdout and was still
// running at the time limit; the check was waiting for it to end", or for one that had exited
// by itself while something it started held its stdout open, that it had exited (how and
// when) and that its stdout was still held; nullopt unless the run in flight was a background
// run that had written on stdout or had ended by itself.
std::optional<std::string> time_limit_cause(const TimeLimitPassed& passed);

}  // namespace nerb::report
