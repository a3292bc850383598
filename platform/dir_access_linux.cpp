// The permission is given back through an O_PATH descriptor of the folder itself.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/dir_access_posix.h"

namespace nerb::platform::native {

int open_dir_with_owner_access(int parent, const char* name) {
  struct stat info {};
  const Fd path(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (path.fd < 0) return -1;
  if (::fstat(path.fd, &info) != 0) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(path.fd);
  if (::chmod(self.c_str(), (info.st_mode & 07777) | S_IRWXU) != 0) return -1;
  // Opened through the descriptor, so it is the very folder that was just changed.
  return ::open(self.c_str(), kDirFlags & ~O_NOFOLLOW);
}

// Only root can mark a file immutable on Linux, and a check's tool does not run as root.
bool clear_removal_blocking_flags(int, const char*) {
  return false;
}

bool same_mount(int a, int b) {
  struct statx first {};
  struct statx second {};
  const unsigned mask = STATX_INO | STATX_MNT_ID;
  if (::statx(a, "", AT_EMPTY_PATH, mask, &first) != 0 ||
      ::statx(b, "", AT_EMPTY_PATH, mask, &second) != 0) {
    return false;
  }
  if (first.stx_dev_major != second.stx_dev_major || first.stx_dev_minor != second.stx_dev_minor) {
    return false;
  }
  // A bind mount keeps its file system's device: the mount id tells it apart.
  if ((first.stx_mask & second.stx_mask & STATX_MNT_ID) != 0) {
    return first.stx_mnt_id == second.stx_mnt_id;
  }
  return true;
}

}  // namespace nerb::platform::native
