// A walk of a folder tree that a hostile program may be changing while it is walked: each
// folder is opened from the one above it, never through a link, so that a folder swapped
// for a link (to / or anywhere else) is not walked through; another mount inside is not
// entered; a FIFO or device is never opened in a way that could block. On Windows every
// reparse point (a link or a junction) is an end of the walk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_peek.h"
#include "platform/folder_count.h"
#include "platform/os_error.h"

namespace nerb::platform {

enum class WalkType { folder, file, link, fifo, socket, device, other };

struct WalkEntry {
  std::string relative;  // from the walk's root, '/'-separated, UTF-8
  WalkType type = WalkType::other;
  std::string error;                 // set when the entry could not be examined
  std::optional<Resource> shortage;  // when that was only the system's limit
};

struct FolderOpened {
  std::size_t names = 0;             // names read from the folder
  bool cut = false;                  // the folder held more than the budget allowed
  std::string error;                 // set when the folder could not be read
  std::optional<Resource> shortage;  // when that was only the system's limit
};

class FolderWalk {
 public:
  // Starts at `root`, reading at most `budget` of its names.
  FolderWalk(const std::filesystem::path& root, std::size_t budget);
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;
  ~FolderWalk();

  const FolderOpened& root() const;

  // The next entry, depth first, each folder's entries in name order; false when the walk
  // is over (`lost` says whether it ended early, a folder above moved away meanwhile).
  bool next(WalkEntry& entry);
  bool lost() const;

  // On the entry `next` returned last: goes into it, a folder, so that what it holds comes
  // next, reading at most `budget` names; reads a link's target; reads a small regular
  // file; counts what a folder holds without going into it.
  FolderOpened enter(std::size_t budget);
  std::string link_target();
  FilePeek peek(std::size_t max_bytes);
  FolderCount count_inside(std::size_t limit);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nerb::platform
