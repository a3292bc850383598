// UTF-8 <-> UTF-16, the text Windows calls take. Windows builds only.
#pragma once

#include <string>
#include <string_view>

namespace nerb::platform::win32 {

// Invalid input becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// Whether `text` is well-formed UTF-8, which is all that can reach a child unchanged.
bool converts_to_wide(std::string_view text);

}  // namespace nerb::platform::win32
