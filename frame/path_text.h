// Paths as UTF-8 text, the form in which they reach files and environment variables.
#pragma once

#include <filesystem>
#include <string>

namespace nerb::frame {

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace nerb::frame
