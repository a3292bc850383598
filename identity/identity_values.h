// What both files of identity checks look for.
#pragma once

namespace nerb::identity {

// What the tool must say when it cannot tell whose perch it acts for.
inline constexpr const char* kResolutionError = "Could not determine your perch";

}  // namespace nerb::identity
