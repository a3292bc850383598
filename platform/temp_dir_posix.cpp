#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/dir_access_posix.h"
#include "platform/folder_descent_posix.h"
#include "platform/temp_dir.h"
#include "platform/throw_os.h"

namespace nerb::platform {

using native::Fd;

TempDir TempDir::create(const std::string& prefix) {
  std::error_code error;
  // A test runner's TEST_TMPDIR (Bazel's own folder for the test, which it removes after
  // it) comes first: the runner may set TMPDIR to the host's /tmp as well. Then TMPDIR; an
  // empty one is taken as none, as the shells do. It may be relative; what is made here is
  // handed on as an absolute path. A base that is no folder shows in the error below, which
  // names the path.
  const auto set_value = [](const char* name) -> const char* {
    const char* const value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
  };
  const char* given = set_value("TEST_TMPDIR");
  if (given == nullptr) given = set_value("TMPDIR");
  std::filesystem::path base = given != nullptr ? given : "/tmp";
  base = std::filesystem::absolute(base, error);
  if (error) {
    throw OsError("no temporary directory: cannot make " + base.string() +
                  " absolute: " + error.message());
  }
  // Its links resolved (macOS's TMPDIR lies under /var, a link to /private/var), so that a
  // home's path is its real path, the one a tool that resolves its HOME gets. A base that
  // cannot be resolved is left as it is, for mkdtemp to name.
  if (auto real = std::filesystem::weakly_canonical(base, error); !error) base = std::move(real);
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp makes the directory readable only by its owner.
  if (::mkdtemp(pattern.data()) == nullptr) native::throw_os("could not create " + pattern, errno);
  try {
    return TempDir(std::filesystem::path(pattern));
  } catch (...) {
    ::rmdir(pattern.c_str());  // out of memory for its path: made and gone again, still empty
    throw;
  }
}

namespace {

// Opens the folder `name` in `parent` for reading its entries, never through a link; one
// its owner may not read, write or search first gets that permission back. -1 when it
// cannot.
int open_dir_to_empty(int parent, const char* name) {
  // An immutable folder keeps its entries and itself, whatever its permissions say.
  native::clear_removal_blocking_flags(parent, name);
  const int opened = ::openat(parent, name, native::kDirFlags);
  struct stat info {};
  if (opened >= 0 && ::fstat(opened, &info) == 0 && (info.st_mode & S_IRWXU) == S_IRWXU) {
    return opened;
  }
  if (opened >= 0) ::close(opened);
  return native::open_dir_with_owner_access(parent, name);
}

// Empties the open directory `top`, level by level without recursion (see FolderDescent);
// false when something in it stays. A folder on another mount (something mounted inside the
// tree) is never entered: what it shows belongs to somewhere else, and it stays.
bool empty_dir(int top) {
  const int own = ::openat(top, ".", native::kDirFlags);
  if (own < 0) return false;
  auto names = native::folder_names(own);
  if (!names) {
    ::close(own);
    return false;
  }
  native::FolderDescent descent(own, std::move(*names));
  bool top_emptied = false;
  while (!descent.empty()) {
    if (descent.names().empty()) {
      const bool emptied = !descent.incomplete();
      const std::string name = descent.name();
      if (descent.depth() == 1) {
        top_emptied = emptied;
        descent.leave();
        break;
      }
      if (!descent.leave()) return false;
      if (!emptied ||
          (::unlinkat(descent.fd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)) {
        descent.incomplete() = true;
      }
      continue;
    }
    const std::string name = std::move(descent.names().back());
    descent.names().pop_back();
    const int dir = descent.fd();
    if (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    if (native::clear_removal_blocking_flags(dir, name.c_str()) &&
        ::unlinkat(dir, name.c_str(), 0) == 0) {
      continue;
    }
    // A folder (never a link to one: unlinkat removes a link itself).
    const int child = open_dir_to_empty(dir, name.c_str());
    std::optional<std::vector<std::string>> inside;
    if (child >= 0 && native::same_mount(dir, child)) inside = native::folder_names(child);
    if (!inside) {
      if (child >= 0) ::close(child);
      descent.incomplete() = true;
      continue;
    }
    descent.enter(child, name, std::move(*inside));
  }
  return top_emptied;
}

}  // namespace

bool remove_tree(const std::filesystem::path& dir) noexcept {
  try {
    const std::string text = dir.string();
    struct stat info {};
    if (::lstat(text.c_str(), &info) != 0) return errno == ENOENT;
    // A link (or a file) is removed as itself, and never what it points to.
    if (!S_ISDIR(info.st_mode)) return ::unlink(text.c_str()) == 0 || errno == ENOENT;
    const std::string parent = dir.parent_path().empty() ? "." : dir.parent_path().string();
    const Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd.fd < 0) return false;
    const std::string name = dir.filename().string();
    const Fd top(open_dir_to_empty(parent_fd.fd, name.c_str()));
    if (top.fd >= 0 && empty_dir(top.fd) &&
        (::unlinkat(parent_fd.fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)) {
      return true;
    }
  } catch (...) {
    // Out of memory for a path or a walk.
  }
  // A folder still empty (a home just made) goes all the same, with a call that needs no
  // memory of the suite's.
  return ::rmdir(dir.c_str()) == 0 || errno == ENOENT;
}

}  // namespace nerb::platform
