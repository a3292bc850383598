// The permission is given back by a change that never follows a link (fchmodat with
// AT_SYMLINK_NOFOLLOW changes a link itself or refuses), and the folder then opened is
// checked to be the one that was looked at.
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/dir_access_posix.h"

namespace nerb::platform::native {

int open_dir_with_owner_access(int parent, const char* name) {
  struct stat info {};
  struct stat seen {};
  if (::fstatat(parent, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(seen.st_mode)) {
    return -1;
  }
  if (::fchmodat(parent, name, (seen.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) {
    return -1;
  }
  Fd reopened(::openat(parent, name, kDirFlags));
  if (reopened.fd < 0 || ::fstat(reopened.fd, &info) != 0) return -1;
  // Swapped meanwhile for another folder: the change may have reached that one, but nothing
  // outside the tree, and this one is not emptied.
  if (info.st_dev != seen.st_dev || info.st_ino != seen.st_ino) return -1;
  const int kept = reopened.fd;
  reopened.fd = -1;
  return kept;
}

bool same_mount(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev;
}

}  // namespace nerb::platform::native
