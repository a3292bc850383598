/*
 * Words a Windows error code through the system's own messages and throws it with the caller's
 * text in front. throw_acquire sorts the codes for exhausted memory, descriptors and processes
 * into ResourceShortage and leaves the rest to OsError.
 */
#include <string>

#include "platform/throw_os.h"
#include "platform/utf16_win32.h"
#include "platform/win32_api.h"

namespace nerb::platform::native {
namespace {

std::string describe_error(DWORD error) {
  wchar_t* buffer = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call allocate the text and store its address in
  // `buffer`, hence the cast of a pointer to a pointer; LocalFree has to release it. Inserts such
  // as %1 stay as they are, because no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = win32::to_utf8(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  // System messages usually end in a full stop and a line end, which would split the text: "Access
  // is denied.\r\n" becomes "Access is denied".
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "unknown error" : text;
}

std::string described(const std::string& what, DWORD code) {
  return what + ": " + describe_error(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

void throw_os(const std::string& what, long error) {
  throw OsError(described(what, static_cast<DWORD>(error)));
}

void throw_acquire(const std::string& what, long error) {
  const auto code = static_cast<DWORD>(error);
  switch (code) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_COMMITMENT_LIMIT:
      throw ResourceShortage(Resource::memory, described(what, code));
    case ERROR_TOO_MANY_OPEN_FILES:
      throw ResourceShortage(Resource::descriptors, described(what, code));
    case ERROR_MAX_THRDS_REACHED:
      throw ResourceShortage(Resource::processes, described(what, code));
    default:
      throw OsError(described(what, code));
  }
}

}  // namespace nerb::platform::native
