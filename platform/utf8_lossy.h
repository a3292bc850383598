// Lossy UTF-8 decoding: each maximal invalid subpart becomes one U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace nerb::platform {

std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 as a whole.
bool is_valid_utf8(std::string_view bytes);

}  // namespace nerb::platform
