#include "strict/registry_snapshot.h"

#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "frame/failure.h"
#include "frame/sandbox_home.h"

namespace nerb::strict {
namespace {

namespace fs = std::filesystem;

// Records and markers are small; a file beyond this is told apart by its size alone.
constexpr std::uintmax_t kComparedBytes = 64 * 1024;

std::string file_content(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error)
    frame::fail_bare("cannot read the size of " + frame::path_text(file) + ": " + error.message());
  if (size > kComparedBytes) {
    // Appended rather than "literal" + string: that form trips a false -Wrestrict in g++ 12.
    std::string shown = "(";
    shown += std::to_string(size);
    shown += " bytes)";
    return shown;
  }
  return frame::read_home_file(file);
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
  // Links are recorded, never followed.
  fs::recursive_directory_iterator it(registry, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    const std::u8string relative = path.lexically_relative(data_root).generic_u8string();
    std::string name(relative.begin(), relative.end());
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    if (fs::is_symlink(status)) {
      snapshot[name] = "link to " + frame::path_text(fs::read_symlink(path, error));
    } else if (fs::is_directory(status)) {
      snapshot[name + "/"] = "";
    } else if (fs::is_regular_file(status)) {
      snapshot[name] = file_content(path);
    } else {
      snapshot[name] = "(special file)";
    }
  }
  if (error)
    frame::fail_bare("cannot read the perch registry " + frame::path_text(registry) + ": " +
                     error.message());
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
