// Paths as UTF-8 text, the form in which they reach files, reports and environment variables.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nerb::platform {

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The path that UTF-8 `text` names; a narrow string would be read in the ANSI code page on
// Windows.
inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace nerb::platform
