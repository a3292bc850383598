/*
 * Lists open folders and keeps the stack of levels for a walk that holds few descriptors. A caller
 * reads a folder's names, hands them over with its descriptor to enter(), works through them and
 * calls leave() once they are used up. Each frame records device and inode on entry, which leave()
 * needs to recognise a parent whose descriptor was closed on the way down.
 */
#include "platform/folder_descent_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/dir_access_posix.h"

namespace nerb::platform::native {
namespace {

// Levels whose descriptors stay open: enough that a usual tree never goes through "..",
// few enough that a deep one costs no more than these.
constexpr std::size_t kOpenLevels = 8;

}  // namespace

std::optional<std::vector<std::string>> folder_names(int dir) {
  bool cut = false;
  return folder_names(dir, static_cast<std::size_t>(-1), cut);
}

std::optional<std::vector<std::string>> folder_names(int dir, std::size_t limit, bool& cut) {
  cut = false;
  // The stream gets a descriptor of its own, positioned at the start, and closes it.
  const int own = ::openat(dir, ".", kDirFlags & ~O_NOFOLLOW);
  if (own < 0) return std::nullopt;
  DIR* const stream = ::fdopendir(own);
  if (stream == nullptr) {
    ::close(own);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Tested before adding, so `cut` is set only when a further name really exists: two names
    // under a limit of 2 leave it false.
    if (names.size() == limit) {
      cut = true;
      break;
    }
    names.emplace_back(name);
  }
  ::closedir(stream);
  return names;
}

FolderDescent::FolderDescent(int top, std::vector<std::string> names) {
  enter(top, {}, std::move(names));
}

FolderDescent::~FolderDescent() {
  close_all();
}

void FolderDescent::close_all() noexcept {
  for (Frame& frame : frames_) {
    if (frame.fd >= 0) ::close(frame.fd);
  }
  frames_.clear();
}

void FolderDescent::enter(int child, std::string name, std::vector<std::string> names) {
  struct stat info {};
  if (::fstat(child, &info) != 0) info = {};
  frames_.push_back(Frame{child, info.st_dev, info.st_ino, std::move(name), std::move(names)});
  // The ninth level closes frame 0 (9 - 8 - 1), the tenth frame 1. After a climb and a new descent
  // that frame may be closed already, hence the check.
  if (frames_.size() > kOpenLevels) {
    Frame& far = frames_[frames_.size() - kOpenLevels - 1];
    if (far.fd >= 0) ::close(far.fd);
    far.fd = -1;
  }
}

bool FolderDescent::leave() {
  const int child = frames_.back().fd;
  if (frames_.size() >= 2) {
    Frame& parent = frames_[frames_.size() - 2];
    if (parent.fd < 0) {
      // Needs the child's descriptor, so the child is closed only after its parent is open again.
      // On failure the child's frame is still on the stack, and close_all() closes it with the
      // others.
      const int reopened = ::openat(child, "..", kDirFlags);
      struct stat info {};
      if (reopened < 0 || ::fstat(reopened, &info) != 0 || info.st_dev != parent.device ||
          info.st_ino != parent.inode) {
        if (reopened >= 0) ::close(reopened);
        close_all();
        return false;
      }
      parent.fd = reopened;
    }
  }
  ::close(child);
  frames_.pop_back();
  return true;
}

}  // namespace nerb::platform::native
