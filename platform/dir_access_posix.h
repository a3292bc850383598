// Opening a folder inside a tree being removed, never through a link. Internal to the POSIX
// platform code; implemented in dir_access_linux.cpp or dir_access_portable.cpp.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace nerb::platform::native {

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int opened) : fd(opened) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The flags a folder is opened with to read its entries: never through a link.
inline constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the folder `name` in `parent` for reading its entries, never through a link, after
// giving its owner back the permission to read, write and search it (a tool may leave a
// folder without); -1 when it cannot. What is changed is never anything but that folder,
// even if it is swapped for a link meanwhile.
int open_dir_with_owner_access(int parent, const char* name);

// Clears, on the entry `name` in `parent` and never through a link, the flags with which a
// user makes their own file or folder one that not even its owner can remove or change (the
// immutable and append-only flags of macOS and the BSDs; Linux's need root). True when
// flags were cleared.
bool clear_removal_blocking_flags(int parent, const char* name);

// Whether the open folders `a` and `b` are on the same mount (false when it cannot tell):
// removal never enters another one, not even a bind mount of the same file system.
bool same_mount(int a, int b);

}  // namespace nerb::platform::native
