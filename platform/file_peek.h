// A look into a file the program under test may have left: a small regular file is read,
// anything else is only described. A link is never followed and a FIFO or device is never
// opened for reading in a way that could block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os_error.h"

namespace nerb::platform {

struct FilePeek {
  enum class Result {
    read,         // `bytes` holds the whole file
    too_big,      // a regular file larger than asked for; `size` says how large
    not_regular,  // a link, folder, FIFO, socket or device: not read
    error,        // could not be opened or read; `error` says why
  };
  Result result = Result::error;
  std::uintmax_t size = 0;
  std::string bytes;
  std::string error;
  // Set when the error was only the system's limit (no descriptor or memory to spare then).
  std::optional<Resource> shortage;
};

// Reads the regular file at `path` when it holds at most `max_bytes` bytes.
FilePeek peek_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace nerb::platform
