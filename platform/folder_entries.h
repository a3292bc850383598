// The names in one folder, read with the platform's own calls. The standard library's
// directory iterator builds each entry inside a call that may not throw, so that running out
// of memory there ends the process; here it is a std::bad_alloc like any other. Implemented
// in folder_entries_posix.cpp and folder_entries_win32.cpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <vector>

namespace nerb::platform {

struct FolderEntries {
  std::vector<std::filesystem::path> names;  // other than "." and "..", in no order
  bool more = false;                         // stopped at `at_most`
  std::error_code error;                     // the folder could not be opened or read whole
};

// At most `at_most` names of the entries of `folder`; a link in its place is not followed
// (POSIX). Throws std::bad_alloc only.
FolderEntries read_folder_entries(const std::filesystem::path& folder, std::size_t at_most);

}  // namespace nerb::platform
