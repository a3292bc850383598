/*
 * Turns a Windows error code into an OsError, using the system's own message converted to UTF-8
 * and trimmed so that the code can follow it.
 */
#include <string>

#include "platform/throw_os.h"
#include "platform/utf16_win32.h"
#include "platform/win32_api.h"

namespace nerb::platform::native {
namespace {

std::string describe_error(DWORD error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `buffer`, hence
  // the cast and the LocalFree below.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = win32::to_utf8(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  // "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "unknown error" : text;
}

}  // namespace

void throw_os(const std::string& what, long error) {
  const auto code = static_cast<DWORD>(error);
  throw OsError(what + ": " + describe_error(code) + " (os error " + std::to_string(code) + ")");
}

}  // namespace nerb::platform::native
