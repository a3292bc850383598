// Expected failure messages, exact but for the parts the platform words or the run names.
#pragma once

#include <string_view>

namespace nerb::test {

// Stands in an expected message for text that differs from run to run (a temporary path,
// the system's description of an error): any run of characters without a line break.
inline constexpr std::string_view kAnyText = "{{any}}";

// True when `actual` is `expected` with each kAnyText replaced by some text.
bool message_matches(std::string_view actual, std::string_view expected);

}  // namespace nerb::test
