// Writing a file so that readers see either its old content or all of the new one.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/own_file.h"

namespace nerb::report {

// Has `write` fill a temporary file beside `path`, then renames it over `path`; a device or
// pipe is written as it is, into `kept` when it was opened already. Throws
// std::runtime_error naming the path and the fault; leaves no temporary behind.
void write_file_whole(const std::filesystem::path& path,
                      const std::function<void(std::ostream&)>& write,
                      platform::FileOut* kept = nullptr);

// Why `path` cannot be written as a file (its folder missing or closed to new files, it is a
// folder, a device that cannot be opened, or a FIFO that no process reads), if so; tried
// before a run, not after it. A device or pipe is opened without waiting for a reader, and
// handed to `kept` when given: a reader of a FIFO then sees one stream, never an end of file
// before the report, and the report never waits to open it again.
std::optional<std::string> unwritable_file_reason(
    const std::filesystem::path& path, std::unique_ptr<platform::FileOut>* kept = nullptr);

}  // namespace nerb::report
