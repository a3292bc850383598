// Windows: a walk with a stack of its own over the file system library, which does not
// follow links or junctions it is not asked to.
#include <system_error>
#include <vector>

#include "platform/folder_count.h"

namespace nerb::platform {

namespace fs = std::filesystem;

FolderCount count_folder_entries(const fs::path& folder, std::size_t limit) {
  FolderCount count;
  bool complete = true;
  std::vector<fs::path> folders{folder};
  while (!folders.empty()) {
    const fs::path next = std::move(folders.back());
    folders.pop_back();
    std::error_code error;
    fs::directory_iterator it(next, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      if (count.entries == limit) return count;
      ++count.entries;
      std::error_code status_error;
      const fs::file_status status = it->symlink_status(status_error);
      if (status_error) {
        complete = false;
      } else if (status.type() == fs::file_type::directory) {
        folders.push_back(it->path());
      }
    }
    if (error) complete = false;
  }
  count.complete = complete;
  return count;
}

}  // namespace nerb::platform
