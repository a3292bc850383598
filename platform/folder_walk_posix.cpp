// The walk holds its levels in a FolderDescent; each entry is examined, opened or counted
// relative to the descriptor of the folder that holds it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/dir_access_posix.h"
#include "platform/folder_descent_posix.h"
#include "platform/folder_walk.h"
#include "platform/walk_at_posix.h"

namespace nerb::platform {
namespace {

// The code is an errno value, which the generic category describes.
std::optional<Resource> errno_shortage(int code) {
  return shortage_of(std::error_code(code, std::generic_category()));
}

std::string errno_text(int code) {
  return std::generic_category().message(code);
}

WalkType type_of(mode_t mode) {
  if (S_ISDIR(mode)) return WalkType::folder;
  if (S_ISREG(mode)) return WalkType::file;
  if (S_ISLNK(mode)) return WalkType::link;
  if (S_ISFIFO(mode)) return WalkType::fifo;
  if (S_ISSOCK(mode)) return WalkType::socket;
  if (S_ISBLK(mode) || S_ISCHR(mode)) return WalkType::device;
  return WalkType::other;
}

// Names sorted so that the walk, taking the last, goes in name order.
void sort_for_walk(std::vector<std::string>& names) {
  // Descending order: a, b, c is stored as c, b, a, so taking from the back gives a first and
  // costs no shifting of the rest.
  std::sort(names.begin(), names.end(), std::greater<>());
}

}  // namespace

// `prefixes` has one element for each level of `descent` and must grow and shrink with it. `last`
// names an entry of the deepest level until enter() succeeds; after that it belongs to the level
// above, so next() must run before the entry is used again.
struct FolderWalk::State {
  FolderOpened root;
  std::optional<native::FolderDescent> descent;
  std::vector<std::string> prefixes;  // per level: its path from the root, with a final '/'
  std::string last;                   // the entry returned last, in the deepest level
  bool lost = false;
};

FolderWalk::FolderWalk(const std::filesystem::path& root, std::size_t budget)
    : state_(std::make_unique<State>()) {
  const int top = ::open(root.c_str(), native::kDirFlags);
  if (top < 0) {
    state_->root.shortage = errno_shortage(errno);
    state_->root.error = errno_text(errno);
    return;
  }
  auto names = native::folder_names(top, budget, state_->root.cut);
  if (!names) {
    state_->root.shortage = errno_shortage(errno);
    state_->root.error = errno_text(errno);
    ::close(top);
    return;
  }
  state_->root.names = names->size();
  sort_for_walk(*names);
  // Up to here a failure closes `top` in this constructor; from here on the descriptor is the
  // descent's to use and is not touched again here.
  state_->descent.emplace(top, std::move(*names));
  // The root's prefix is empty, so its entries are reported by their bare names.
  state_->prefixes.emplace_back();
}

FolderWalk::~FolderWalk() = default;

const FolderOpened& FolderWalk::root() const {
  return state_->root;
}

bool FolderWalk::lost() const {
  return state_->lost;
}

bool FolderWalk::next(WalkEntry& entry) {
  State& s = *state_;
  // The root could not be opened or read, so no descent was made; the reason is in root(), and
  // this does not count as lost.
  if (!s.descent) return false;
  native::FolderDescent& descent = *s.descent;
  // One call may climb several levels: after the only entry of a/b, where b is the last entry of
  // a, both are used up. The prefix is dropped only once leave() has succeeded, which keeps the
  // two stacks in step.
  while (!descent.empty() && descent.names().empty()) {
    if (!descent.leave()) {
      s.lost = true;
      return false;
    }
    s.prefixes.pop_back();
  }
  if (descent.empty()) return false;
  s.last = std::move(descent.names().back());
  descent.names().pop_back();
  entry = WalkEntry{};
  // With "src/" as the deepest prefix and "main.c" as the name, this gives "src/main.c".
  entry.relative = s.prefixes.back() + s.last;
  struct stat info {};
  // Looks at the entry itself, so a link is reported as a link and not as its target. A failure,
  // such as an entry deleted since its folder was read, still returns true with `error` set and
  // the type left as `other`, and the walk goes on.
  if (::fstatat(descent.fd(), s.last.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    entry.shortage = errno_shortage(errno);
    entry.error = errno_text(errno);
  } else {
    entry.type = type_of(info.st_mode);
  }
  return true;
}

// Needs an entry from next(), since `descent` and `last` are used unchecked. A failed or refused
// entry leaves both stacks as they were, so next() goes on with the following sibling.
FolderOpened FolderWalk::enter(std::size_t budget) {
  State& s = *state_;
  FolderOpened opened;
  native::FolderDescent& descent = *s.descent;
  // Never through a link: a folder swapped for one since it was looked at is not entered.
  const int child = ::openat(descent.fd(), s.last.c_str(), native::kDirFlags);
  if (child < 0) {
    opened.shortage = errno_shortage(errno);
    opened.error = errno == ELOOP || errno == ENOTDIR ? "no longer a folder" : errno_text(errno);
    return opened;
  }
  if (!native::same_mount(descent.fd(), child)) {
    ::close(child);
    opened.error = "another file system mounted here: not entered";
    return opened;
  }
  auto names = native::folder_names(child, budget, opened.cut);
  if (!names) {
    // errno is read before close, which may overwrite it.
    opened.shortage = errno_shortage(errno);
    opened.error = errno_text(errno);
    ::close(child);
    return opened;
  }
  opened.names = names->size();
  sort_for_walk(*names);
  // Inside "a/", entering "b" gives "a/b/".
  std::string prefix = s.prefixes.back() + s.last + "/";
  descent.enter(child, s.last, std::move(*names));
  s.prefixes.push_back(std::move(prefix));
  return opened;
}

std::string FolderWalk::link_target() {
  State& s = *state_;
  std::string target(4096, '\0');
  // readlinkat returns the length and writes no terminating null, so the buffer is cut to that
  // length. Failure gives an empty string.
  const ssize_t got = ::readlinkat(s.descent->fd(), s.last.c_str(), target.data(), target.size());
  if (got < 0) return {};
  target.resize(static_cast<std::size_t>(got));
  return target;
}

FilePeek FolderWalk::peek(std::size_t max_bytes) {
  // Given the holding folder's descriptor and a bare name, so renaming a folder higher up does not
  // change which folder is looked in.
  return native::peek_file_at(state_->descent->fd(), state_->last.c_str(), max_bytes);
}

// Opens the folder without adding a level, so the walk's position stays put. A folder that cannot
// be opened, or that lies on another mount, gives a default FolderCount.
FolderCount FolderWalk::count_inside(std::size_t limit) {
  State& s = *state_;
  const int dir = s.descent->fd();
  const int child = ::openat(dir, s.last.c_str(), native::kDirFlags);
  if (child < 0) return {};
  if (!native::same_mount(dir, child)) {
    ::close(child);
    return {};
  }
  return native::count_open_folder(child, limit);
}

}  // namespace nerb::platform
