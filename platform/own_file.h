// The suite's own files (reports, what a check writes into a home and reads back), opened so
// that no child started meanwhile inherits them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/os_error.h"

namespace nerb::platform {

// `in_place`: a device or pipe written as it is, opened without waiting for a reader (a FIFO
// that no process reads fails at once, with ENXIO's message).
enum class FileWrite { replace, append, in_place };

// An output stream into a file (made when missing). One that could not be opened is bad
// from the start, and error() says why; close() writes out what is buffered and tells
// whether everything went well.
class FileOut : public std::ostream {
 public:
  FileOut(const std::filesystem::path& path, FileWrite how);
  FileOut(const FileOut&) = delete;
  FileOut& operator=(const FileOut&) = delete;
  ~FileOut() override;
  bool close();
  const std::string& error() const;
  // The shortage (of descriptors, of memory) that kept the file from being opened, if any.
  std::optional<Resource> shortage() const;

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
};

// The whole content of the file at `path`; throws OsError naming it.
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace nerb::platform
