// Writing a file so that readers see either its old content or all of the new one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace nerb::report {

// Has `write` fill a temporary file beside `path`, then renames it over `path`. Throws
// std::runtime_error naming the path and the fault; leaves no temporary behind.
void write_file_whole(const std::filesystem::path& path,
                      const std::function<void(std::ostream&)>& write);

// Why `path` cannot be written as a file (its folder missing or closed to new files, it is a
// folder, or a device that cannot be opened), if so; tried before a run, not after it.
std::optional<std::string> unwritable_file_reason(const std::filesystem::path& path);

}  // namespace nerb::report
