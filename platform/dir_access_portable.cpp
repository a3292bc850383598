// The permission is given back by a change that never follows a link (fchmodat with
// AT_SYMLINK_NOFOLLOW changes a link itself or refuses), and the folder then opened is
// checked to be the one that was looked at. File flags are cleared the same way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool clear_removal_blocking_flags([[maybe_unused]] int parent, [[maybe_unused]] const char* name) {
#ifdef UF_IMMUTABLE
  constexpr auto kBlocking = static_cast<unsigned>(UF_IMMUTABLE | UF_APPEND);
  struct stat seen {};
  if (::fstatat(parent, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
      (seen.st_flags & kBlocking) == 0) {
    return false;
  }
  // Opened without following a link, and checked to be what was looked at, so that the
  // change reaches nothing outside the tree.
  const Fd entry(::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (entry.fd < 0 || ::fstat(entry.fd, &info) != 0 || info.st_dev != seen.st_dev ||
      info.st_ino != seen.st_ino) {
    return false;
  }
  return ::fchflags(entry.fd, info.st_flags & ~kBlocking) == 0;
#else
  return false;  // no file flags on this system
#endif
}

bool same_mount(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev;
}

}  // namespace nerb::platform::native
