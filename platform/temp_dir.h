// Owner-only temporary directories, removed with everything in them.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace nerb::platform {

// A new, empty, uniquely named directory in the system's temporary directory (its path is
// absolute even where the temporary directory is given as a relative one), readable
// only by its owner, removed recursively (never following links out of it) on destruction;
// removal errors are ignored.
class TempDir {
 public:
  static TempDir create(const std::string& prefix);  // throws OsError
  TempDir(TempDir&&) noexcept;
  TempDir& operator=(TempDir&&) noexcept;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  // Gives up ownership: the directory stays where it is, and its path is returned.
  std::filesystem::path release() noexcept { return std::exchange(path_, {}); }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Removes `dir` and everything in it without following links out of it or entering another
// file system mounted inside it (such a folder stays, with what holds it), giving back to a
// folder inside it (all of which the caller owns) the permissions its removal needs. True
// when nothing of it is left; otherwise as much as could be removed is gone.
bool remove_tree(const std::filesystem::path& dir) noexcept;

}  // namespace nerb::platform
