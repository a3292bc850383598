#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "platform/native_process.h"
#include "platform/temp_dir.h"

namespace nerb::platform {

TempDir TempDir::create(const std::string& prefix) {
  std::error_code error;
  // TMPDIR may be relative; what is made here is handed on as an absolute path.
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (!error) base = std::filesystem::absolute(base, error);
  if (error) throw OsError("no temporary directory: " + error.message());
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp makes the directory readable only by its owner.
  if (::mkdtemp(pattern.data()) == nullptr) native::throw_os("could not create " + pattern, errno);
  return TempDir(std::filesystem::path(pattern));
}

void remove_tree(const std::filesystem::path& dir) noexcept {
  // remove_all removes a link itself and never what it points to.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace nerb::platform
