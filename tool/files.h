// Whole-file writes and the conversions between paths and UTF-8 text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nerb::tool {

namespace fs = std::filesystem;

// Writes `bytes` to `target` whole or not at all: a new temporary file beside it, then one
// rename over it. With `sync` the data are on disk before the rename. Throws
// std::system_error naming the file; no temporary file is left behind.
void write_file_atomically(const fs::path& target, std::string_view bytes, bool sync = false);

// A fresh name in the same folder as `target` for a file still being written. Such names
// start with '.', so readers of a folder skip them.
fs::path temp_path_beside(const fs::path& target);
bool is_temp_name(std::string_view file_name);

fs::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const fs::path& path);
// The path as it goes into messages: quoted UTF-8.
std::string quoted(const fs::path& path);

}  // namespace nerb::tool
