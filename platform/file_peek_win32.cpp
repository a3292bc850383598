#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/file_peek.h"

namespace nerb::platform {

// No FIFO or device sits in a Windows folder, so a regular file by its link status is what
// is opened: a reparse point (a link or junction) is not.
FilePeek peek_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  FilePeek peek;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (error) {
    peek.error = error.message();
    return peek;
  }
  if (!std::filesystem::is_regular_file(status)) {
    peek.result = FilePeek::Result::not_regular;
    return peek;
  }
  peek.size = std::filesystem::file_size(path, error);
  if (error) {
    peek.error = error.message();
    return peek;
  }
  if (peek.size > max_bytes) {
    peek.result = FilePeek::Result::too_big;
    return peek;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    peek.error = "could not open the file";
    return peek;
  }
  peek.bytes.resize(max_bytes + 1);
  file.read(peek.bytes.data(), static_cast<std::streamsize>(peek.bytes.size()));
  peek.bytes.resize(static_cast<std::size_t>(file.gcount()));
  peek.size = peek.bytes.size();
  if (peek.size > max_bytes) {
    peek.bytes.clear();
    peek.result = FilePeek::Result::too_big;
    return peek;
  }
  peek.result = FilePeek::Result::read;
  return peek;
}

}  // namespace nerb::platform
