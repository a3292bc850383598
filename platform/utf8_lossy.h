// Lossy UTF-8 decoding: each maximal invalid subpart becomes one U+FFFD. Also the one
// reading of which byte sequences are well-formed UTF-8, for whoever escapes text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nerb::platform {

std::string decode_utf8_lossy(std::string_view bytes);
// Appends the decoding of `bytes` to `out`.
void append_utf8_lossy(std::string_view bytes, std::string& out);

// True when `bytes` is well-formed UTF-8 as a whole.
bool is_valid_utf8(std::string_view bytes);

// The length of the well-formed sequence that starts at `i` (1 for an ASCII byte), or 0 when
// none starts there.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

}  // namespace nerb::platform
