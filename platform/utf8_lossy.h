// Lossy UTF-8 decoding: each maximal invalid subpart becomes one U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace nerb::platform {

std::string decode_utf8_lossy(std::string_view bytes);
// Appends the decoding of `bytes` to `out`.
void append_utf8_lossy(std::string_view bytes, std::string& out);

// True when `bytes` is well-formed UTF-8 as a whole.
bool is_valid_utf8(std::string_view bytes);

}  // namespace nerb::platform
