// Values both groups of identity checks rely on.
#pragma once

namespace nerb::identity {

// Removed from each judged launch so that nothing names the caller.
inline constexpr const char* kSessionVar = "NERB_SESSION_ID";
// What the tool must say when it cannot tell whose perch it acts for.
inline constexpr const char* kResolutionError = "Could not determine your perch";

}  // namespace nerb::identity
