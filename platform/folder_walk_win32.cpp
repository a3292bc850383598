// Windows: each level is read with the attributes that come with its names, and a reparse
// point (a link or a junction) is reported as a link and never entered or counted through.
#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/folder_names_win32.h"
#include "platform/folder_walk.h"
#include "platform/path_text.h"
#include "platform/win32_api.h"

namespace nerb::platform {
namespace {

std::string error_text(unsigned long code) {
  return std::system_category().message(static_cast<int>(code));
}

// The reparse bit is tested first because a junction has the directory bit too and would otherwise
// be reported as a folder.
WalkType type_of(unsigned long attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return WalkType::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return WalkType::folder;
  return WalkType::file;
}

// `folder` is the native path used to open things, while `prefix` is the UTF-8 text that goes into
// reported entries.
struct Level {
  std::wstring folder;
  std::string prefix;                    // its path from the root, with a final '/'
  std::vector<native::FoundName> names;  // sorted so that the last is the next
};

}  // namespace

// `last` was taken from the names of the deepest level, and that level stays in place even when
// its names run out, so the path of `last` can still be built from it. Once enter() succeeds the
// deepest level is a new one, and next() must run before `last` is used again.
struct FolderWalk::State {
  FolderOpened root;
  std::vector<Level> levels;
  native::FoundName last;
};

namespace {

// A level is added only when the folder was read, so a failure leaves the walk where it was. An
// empty folder does add a level, which next() drops at once.
FolderOpened open_level(const std::wstring& folder, std::string prefix, std::size_t budget,
                        std::vector<Level>& levels) {
  FolderOpened opened;
  unsigned long error = 0;
  auto names = native::found_names(folder, budget, opened.cut, error);
  if (!names) {
    opened.error = error_text(error);
    return opened;
  }
  opened.names = names->size();
  // Descending by name, so that next() can take the smallest from the back: a, b, c is stored as
  // c, b, a.
  std::sort(names->begin(), names->end(),
            [](const native::FoundName& a, const native::FoundName& b) { return a.name > b.name; });
  levels.push_back(Level{folder, std::move(prefix), std::move(*names)});
  return opened;
}

}  // namespace

FolderWalk::FolderWalk(const std::filesystem::path& root, std::size_t budget)
    : state_(std::make_unique<State>()) {
  state_->root = open_level(root.wstring(), {}, budget, state_->levels);
}

FolderWalk::~FolderWalk() = default;

const FolderOpened& FolderWalk::root() const {
  return state_->root;
}

bool FolderWalk::lost() const {
  // Levels are kept as paths, and going back up only removes an element from a vector, so there is
  // no step that could fail.
  return false;
}

bool FolderWalk::next(WalkEntry& entry) {
  std::vector<Level>& levels = state_->levels;
  while (!levels.empty() && levels.back().names.empty()) levels.pop_back();
  // Also the outcome when the root could not be read, since no level was added then.
  if (levels.empty()) return false;
  state_->last = std::move(levels.back().names.back());
  levels.back().names.pop_back();
  entry = WalkEntry{};
  entry.relative = levels.back().prefix + path_to_utf8(std::filesystem::path(state_->last.name));
  // The type comes from the attributes stored with the name when the folder was read, so no call
  // is made here that could fail for this entry.
  entry.type = type_of(state_->last.attributes);
  return true;
}

FolderOpened FolderWalk::enter(std::size_t budget) {
  std::vector<Level>& levels = state_->levels;
  const std::wstring folder = levels.back().folder + L"\\" + state_->last.name;
  // Looked at again: a folder swapped for a junction since it was read is not entered.
  const DWORD now = ::GetFileAttributesW(folder.c_str());
  // GetFileAttributesW describes a reparse point itself and not its target, so a junction shows
  // its own bit here. An entry that has been deleted gets the same message.
  if (now == INVALID_FILE_ATTRIBUTES || !native::is_plain_folder(now)) {
    FolderOpened opened;
    opened.error = "no longer a folder";
    return opened;
  }
  std::string prefix =
      levels.back().prefix + path_to_utf8(std::filesystem::path(state_->last.name)) + "/";
  return open_level(folder, std::move(prefix), budget, levels);
}

std::string FolderWalk::link_target() {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(
      std::filesystem::path(state_->levels.back().folder) / state_->last.name, error);
  // A target that cannot be read, as when the entry is not a link, comes back as an empty string.
  return error ? std::string() : path_to_utf8(target);
}

FilePeek FolderWalk::peek(std::size_t max_bytes) {
  return peek_regular_file(std::filesystem::path(state_->levels.back().folder) / state_->last.name,
                           max_bytes);
}

// Works from the entry's path and leaves `levels` and `last` alone, so next() goes on with the
// following sibling.
FolderCount FolderWalk::count_inside(std::size_t limit) {
  return count_folder_entries(
      std::filesystem::path(state_->levels.back().folder) / state_->last.name, limit);
}

}  // namespace nerb::platform
