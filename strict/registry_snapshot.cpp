#include "strict/registry_snapshot.h"

#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "frame/failure.h"
#include "frame/sandbox_home.h"
#include "platform/file_peek.h"
#include "platform/folder_walk.h"
#include "platform/path_text.h"

namespace nerb::strict {
namespace {

namespace fs = std::filesystem;

// Records and markers are small; a file beyond this is told apart by its size alone.
constexpr std::size_t kComparedBytes = 64 * 1024;

// A registry that could not be read: the check fails, unless only the system's limits stood
// in the way, which is no fault of the tool (the check waits and is tried again).
[[noreturn]] void unreadable(const fs::path& path, const std::string& why,
                             std::optional<platform::Resource> shortage = std::nullopt) {
  const std::string what = "cannot read the perch registry " + frame::path_text(path) + ": " + why;
  if (shortage) throw platform::ResourceShortage(*shortage, what);
  frame::fail_bare(what);
}

// A file's bytes, read without following a link and without waiting on a FIFO swapped in
// since the file was looked at: what was opened is checked to be a regular file.
std::string file_content(platform::FolderWalk& walk, const fs::path& path) {
  const platform::FilePeek peek = walk.peek(kComparedBytes);
  switch (peek.result) {
    case platform::FilePeek::Result::read:
      return peek.bytes;
    case platform::FilePeek::Result::too_big: {
      // Appended rather than "literal" + string: that form trips a false -Wrestrict in g++ 12.
      std::string shown = "(";
      shown += std::to_string(peek.size);
      shown += " bytes)";
      return shown;
    }
    case platform::FilePeek::Result::not_regular:
      return "(special file)";
    case platform::FilePeek::Result::error:
      break;
  }
  const std::string what = "cannot read " + frame::path_text(path) + ": " + peek.error;
  if (peek.shortage) throw platform::ResourceShortage(*peek.shortage, what);
  frame::fail_bare(what);
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

RegistrySnapshot snapshot_registry(const fs::path& data_root) {
  RegistrySnapshot snapshot;
  const fs::path registry = data_root / "nerbery";
  std::error_code error;
  if (!fs::exists(fs::symlink_status(registry, error))) return snapshot;
  // Walked by descriptor from the data root: links are recorded, never followed, the
  // registry's own name included.
  platform::FolderWalk walk(data_root, static_cast<std::size_t>(-1));
  if (!walk.root().error.empty()) unreadable(registry, walk.root().error, walk.root().shortage);
  platform::WalkEntry entry;
  while (walk.next(entry)) {
    const bool top = entry.relative.find('/') == std::string::npos;
    if (top && entry.relative != "nerbery") continue;
    const fs::path path = platform::utf8_path(entry.relative);
    if (!entry.error.empty()) unreadable(data_root / path, entry.error, entry.shortage);
    switch (entry.type) {
      case platform::WalkType::link:
        snapshot[entry.relative] =
            "link to " + frame::path_text(platform::utf8_path(walk.link_target()));
        break;
      case platform::WalkType::folder: {
        if (!top) snapshot[entry.relative + "/"] = "";
        const platform::FolderOpened opened = walk.enter(static_cast<std::size_t>(-1));
        if (!opened.error.empty()) unreadable(data_root / path, opened.error, opened.shortage);
        break;
      }
      case platform::WalkType::file:
        snapshot[entry.relative] = file_content(walk, data_root / path);
        break;
      default:
        snapshot[entry.relative] = "(special file)";
        break;
    }
  }
  if (walk.lost()) unreadable(registry, "a folder moved away while it was read");
  return snapshot;
}

void expect_registry_unchanged(const RegistrySnapshot& before, const RegistrySnapshot& after,
                               std::string_view what) {
  std::vector<std::string> added;
  std::vector<std::string> removed;
  std::vector<std::string> changed;
  for (const auto& [name, content] : after) {
    const auto was = before.find(name);
    if (was == before.end()) {
      added.push_back(name);
    } else if (was->second != content) {
      changed.push_back(name);
    }
  }
  for (const auto& [name, content] : before) {
    if (!after.contains(name)) removed.push_back(name);
  }
  if (added.empty() && removed.empty() && changed.empty()) return;
  std::string changes;
  for (const auto& [label, names] : {std::pair{"added: ", &added}, std::pair{"removed: ", &removed},
                                     std::pair{"changed: ", &changed}}) {
    if (names->empty()) continue;
    changes += (changes.empty() ? "" : "; ") + std::string(label) + joined(*names);
  }
  frame::fail_plain(std::string(what) + " should change nothing in the perch registry, but " +
                    changes);
}

}  // namespace nerb::strict
