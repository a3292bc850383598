/*
 * Converts text between UTF-8 and UTF-16 in two passes, one call to measure and one to fill a
 * string of that size. The conversions are lenient; the separate check is strict.
 */
#include "platform/utf16_win32.h"

#include <algorithm>

#include "platform/win32_api.h"

namespace nerb::platform::win32 {

std::wstring to_wide(std::string_view utf8) {
  // The Windows call rejects a length of zero, so empty text is answered here.
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  // A failed measurement gives 0 and so an empty string, not an error.
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
  }
  return text;
}

bool converts_to_wide(std::string_view text) {
  // Without an output buffer this only measures; the flag makes ill-formed input return 0.
  return text.empty() || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0) != 0;
}

}  // namespace nerb::platform::win32
