/*
 * Lists a folder through a Win32 find search, keeping each name with the attributes from the same
 * record, and judges from such attributes whether an entry may be gone into.
 */
#include "platform/folder_names_win32.h"

#include <string_view>

#include "platform/win32_api.h"

namespace nerb::platform::native {

std::optional<std::vector<FoundName>> found_names(const std::wstring& folder, std::size_t limit,
                                                  bool& cut, unsigned long& error) {
  cut = false;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return std::nullopt;
  }
  std::vector<FoundName> names;
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    // Reached only with one more real name in hand, so with a limit of 3 a folder of three entries
    // leaves `cut` false and a fourth sets it.
    if (names.size() == limit) {
      cut = true;
      break;
    }
    names.push_back(FoundName{std::wstring(name), found.dwFileAttributes});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

// A junction carries the directory bit as well as the reparse-point bit, so the directory bit
// alone would let it pass as a folder.
bool is_plain_folder(unsigned long attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace nerb::platform::native
