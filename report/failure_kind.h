// What kind of failure ended a check, as the reports tell them apart.
#pragma once

#include <string_view>

namespace nerb::report {

// An assertion that did not hold, or a problem the check did not anticipate (a program that
// could not be started, a time limit, an interrupt, an unexpected exception).
enum class FailureKind { assertion, launch_error, time_limit, interrupted, exception };

// "assertion", "launch_error", "time_limit", "interrupted", "exception".
std::string_view failure_kind_name(FailureKind kind);

}  // namespace nerb::report
