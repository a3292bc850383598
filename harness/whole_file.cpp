/*
 * Replaces a file as a whole: the content goes to a temporary sibling, which is renamed over the
 * target only after it was written and closed without error. Until the rename the target keeps its
 * old content. A separate probe names some plain obstacles without writing anything.
 */
#include "harness/whole_file.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "harness/hex_digit.h"
#include "platform/path_text.h"

namespace nerb::harness {
namespace {

// Staying in the target's folder keeps the rename within one directory. Four draws of eight digits
// each give a 32-digit suffix, which makes a clash with another writer very unlikely.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  std::random_device random;
  std::string suffix = ".tmp-";
  for (int i = 0; i < 4; ++i) {
    const unsigned bits = random();
    for (int shift = 0; shift < 32; shift += 4) suffix += hex_digit(bits >> shift);
  }
  std::filesystem::path temporary = path;
  // Unlike /=, += adds to the file name itself without a separator.
  temporary += suffix;
  return temporary;
}

std::string failure(const std::filesystem::path& path, std::string_view what) {
  return "cannot write '" + platform::path_to_utf8(path) + "': " + std::string(what);
}

}  // namespace

void write_file_whole(const std::filesystem::path& path,
                      const std::function<void(std::ostream&)>& write) {
  const std::filesystem::path temporary = temporary_beside(path);
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error(failure(path, "cannot create a temporary file"));
    write(file);
    // Closing flushes the buffer, so a full disk may show only now; the stream is therefore tested
    // again before the rename.
    file.close();
    if (!file) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error(failure(path, "writing the temporary file failed"));
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    // A second error code keeps the rename's reason intact for the message.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error(failure(path, error.message()));
  }
}

// An empty result is no promise: permissions are not tested, and the folder may change before the
// write.
std::optional<std::string> unwritable_file_reason(const std::filesystem::path& path) {
  std::error_code error;
  // Appended rather than "literal" + string: that form trips a false -Wrestrict in g++ 12.
  if (std::filesystem::is_directory(path, error)) {
    std::string reason = "'";
    reason += platform::path_to_utf8(path);
    reason += "' is a directory";
    return reason;
  }
  std::filesystem::path folder = path.parent_path();
  // A bare name such as "report.xml" has an empty parent path, which is_directory would reject.
  if (folder.empty()) folder = ".";
  if (!std::filesystem::is_directory(folder, error)) {
    std::string reason = "no such directory '";
    reason += platform::path_to_utf8(folder);
    reason += "'";
    return reason;
  }
  return std::nullopt;
}

}  // namespace nerb::harness
