// What the closing lines say of the strict profile when a run left it out.
#pragma once

#include <cstddef>
#include <string>

namespace nerb::report {

// "strict profile not run: 17 more checks with --strict".
std::string strict_profile_note(std::size_t left_out);

}  // namespace nerb::report
