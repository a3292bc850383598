/*
 * Runs a Win32 find search over everything in the folder and copies the names out until the search
 * ends, the limit is met or a read fails. Names gathered before a failure are returned beside the
 * error code.
 */
#include <string_view>

#include "platform/folder_entries.h"
#include "platform/win32_api.h"

namespace nerb::platform {

FolderEntries read_folder_entries(const std::filesystem::path& folder, std::size_t at_most) {
  FolderEntries entries;
  WIN32_FIND_DATAW found{};
  const std::filesystem::path pattern = folder / L"*";
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    entries.error = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    return entries;
  }
  try {
    // The opening call has already filled `found` with the first entry, so the body runs before
    // FindNextFileW; `continue` also goes through that call.
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (entries.names.size() == at_most) {
        entries.more = true;
        break;
      }
      entries.names.emplace_back(name);
    } while (::FindNextFileW(search, &found));
    // Without a stop at the limit, the loop ends only when FindNextFileW fails;
    // ERROR_NO_MORE_FILES is its plain end, any other code a real error.
    if (!entries.more && ::GetLastError() != ERROR_NO_MORE_FILES) {
      entries.error = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    }
  } catch (...) {
    ::FindClose(search);
    throw;
  }
  ::FindClose(search);
  return entries;
}

}  // namespace nerb::platform
