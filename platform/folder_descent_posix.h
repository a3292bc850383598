// A walk down and back up a folder tree without recursion: one frame per level on the heap,
// and descriptors held only for the deepest few levels, so that neither the stack nor the
// descriptor table grows with the depth. A level whose descriptor was let go is reopened
// through ".." of the level below and must be the very folder it was (same device and
// inode), so a tree moved meanwhile is never followed out. Internal to the POSIX platform
// code.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nerb::platform::native {

// The names in the open folder `dir` other than "." and ".."; nothing when it cannot be read.
// With a `limit`, reading stops there, and `cut` tells whether more names were left.
std::optional<std::vector<std::string>> folder_names(int dir);
std::optional<std::vector<std::string>> folder_names(int dir, std::size_t limit, bool& cut);

class FolderDescent {
 public:
  // Starts at the open folder `top`, which the descent now owns, holding `names`.
  FolderDescent(int top, std::vector<std::string> names);
  FolderDescent(const FolderDescent&) = delete;
  FolderDescent& operator=(const FolderDescent&) = delete;
  ~FolderDescent();

  bool empty() const { return frames_.empty(); }
  std::size_t depth() const { return frames_.size(); }
  // The deepest level: its descriptor (always open), the names still to look at, its name in
  // the level above, and a mark its walk may set.
  int fd() const { return frames_.back().fd; }
  std::vector<std::string>& names() { return frames_.back().names; }
  const std::string& name() const { return frames_.back().name; }
  bool& incomplete() { return frames_.back().incomplete; }

  // Goes down into `child`, the open folder `name` of the deepest level, which the descent
  // now owns.
  void enter(int child, std::string name, std::vector<std::string> names);
  // Goes back up one level; false (and nothing left to walk) when the level above can no
  // longer be reached as the folder it was.
  bool leave();

 private:
  struct Frame {
    int fd = -1;  // -1 once let go
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
    std::vector<std::string> names;
    bool incomplete = false;
  };
  void close_all() noexcept;

  std::vector<Frame> frames_;
};

}  // namespace nerb::platform::native
