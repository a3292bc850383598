/*
 * Opens the folder as a descriptor, wraps that in a directory stream and copies names out until
 * the end, the limit or a read error. Names gathered before a read error stay in the result beside
 * the error code.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/folder_entries.h"

namespace nerb::platform {

FolderEntries read_folder_entries(const std::filesystem::path& folder, std::size_t at_most) {
  FolderEntries entries;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* const stream = fd < 0 ? nullptr : ::fdopendir(fd);
  if (stream == nullptr) {
    entries.error = std::error_code(errno, std::generic_category());
    if (fd >= 0) ::close(fd);
    return entries;
  }
  try {
    for (;;) {
      // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
      // errno must be zero before each call to tell the two apart.
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) {
        if (errno != 0) entries.error = std::error_code(errno, std::generic_category());
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Tested only with a further real name in hand: a folder of exactly `at_most` names leaves
      // `more` false.
      if (entries.names.size() == at_most) {
        entries.more = true;
        break;
      }
      entries.names.emplace_back(name);
    }
  } catch (...) {
    ::closedir(stream);
    throw;
  }
  ::closedir(stream);
  return entries;
}

}  // namespace nerb::platform
