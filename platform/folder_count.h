// Counting what a folder holds, at any depth, without following a link or leaving the
// folder's device, in bounded memory for the walk's own state and a bounded number of
// descriptors.
#pragma once

#include <cstddef>
#include <filesystem>

namespace nerb::platform {

struct FolderCount {
  std::size_t entries = 0;  // every entry below the folder, folders included
  bool complete = false;    // false: a part could not be read, or `limit` was reached
};

// Counts the entries below `folder`, stopping at `limit`. Another file system mounted inside
// is not entered, and leaves the count incomplete.
FolderCount count_folder_entries(const std::filesystem::path& folder, std::size_t limit);

}  // namespace nerb::platform
