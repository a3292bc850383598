/*
 * Replaces files through a temporary neighbour and a rename, and converts between paths and UTF-8
 * text for names and messages.
 */
#include "tool/files.h"

#include <atomic>
#include <system_error>

#include "tool/platform.h"

namespace nerb::tool {

fs::path temp_path_beside(const fs::path& target) {
  // The process id separates processes and the counter separates calls within one. The first call
  // in process 42 for a.json gives .tmp-42-0-a.json.
  static std::atomic<unsigned long long> counter{0};
  const std::string name = ".tmp-" + std::to_string(platform::current_pid()) + "-" +
                           std::to_string(counter.fetch_add(1)) + "-" +
                           utf8_from_path(target.filename());
  return target.parent_path() / path_from_utf8(name);
}

bool is_temp_name(std::string_view file_name) {
  return file_name.starts_with(".");
}

void write_file_atomically(const fs::path& target, std::string_view bytes, bool sync) {
  const fs::path temp = temp_path_beside(target);
  try {
    platform::write_new_file(temp, bytes, sync);
    platform::replace_file(temp, target);
  } catch (...) {
    // The removal reports through an error code because a second exception here would hide the one
    // that made the write fail.
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

fs::path path_from_utf8(std::string_view text) {
  // Going through u8string makes the path read the bytes as UTF-8 instead of the platform's own
  // narrow encoding.
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string quoted(const fs::path& path) {
  // Appended piece by piece: `"'" + text` trips a false -Wrestrict of GCC 12 at -O2.
  std::string text = "'";
  text += utf8_from_path(path);
  text += "'";
  return text;
}

}  // namespace nerb::tool
