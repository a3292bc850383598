// The count walks with FolderDescent, so a tree deeper than any path can name is counted whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dir_access_posix.h"
#include "platform/folder_count.h"
#include "platform/folder_descent_posix.h"
#include "platform/walk_at_posix.h"

namespace nerb::platform {

FolderCount count_folder_entries(const std::filesystem::path& folder, std::size_t limit) {
  const int top = ::open(folder.c_str(), native::kDirFlags);
  if (top < 0) return {};
  return native::count_open_folder(top, limit);
}

// Owns `top` from the call on: closed here when its names cannot be read, otherwise by the
// descent. `count.complete` stays false until the last lines, so each early return reports an
// incomplete count.
FolderCount native::count_open_folder(int top, std::size_t limit) {
  FolderCount count;
  auto names = native::folder_names(top);
  if (!names) {
    ::close(top);
    return count;
  }
  bool complete = true;
  native::FolderDescent descent(top, std::move(*names));
  while (!descent.empty()) {
    if (descent.names().empty()) {
      if (!descent.leave()) return count;
      continue;
    }
    // Tested only when another name is waiting, so a tree of exactly `limit` entries still counts
    // as complete. With limit 3, a third and last entry is counted and the walk ends normally; a
    // fourth name stops it at 3.
    if (count.entries == limit) return count;
    const std::string name = std::move(descent.names().back());
    descent.names().pop_back();
    ++count.entries;
    const int dir = descent.fd();
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      complete = false;
      continue;
    }
    if (!S_ISDIR(info.st_mode)) continue;
    // The entry may have been swapped since fstatat: kDirFlags makes this open fail on a link or a
    // non-folder. `child` belongs to this loop until enter() takes it, so it is closed here when
    // it is not entered.
    const int child = ::openat(dir, name.c_str(), native::kDirFlags);
    std::optional<std::vector<std::string>> inside;
    if (child >= 0 && native::same_mount(dir, child)) inside = native::folder_names(child);
    if (!inside) {
      if (child >= 0) ::close(child);
      complete = false;
      continue;
    }
    descent.enter(child, name, std::move(*inside));
  }
  count.complete = complete;
  return count;
}

}  // namespace nerb::platform
