/*
 * Writes a file so that a failure leaves an existing regular destination as it was: the content
 * goes to a temporary file beside it, which is then renamed over it. Devices and pipes are written
 * directly instead. unwritable_file_reason tries the same two ways in advance and can hand over
 * the device or pipe it opened, which write_file_whole then writes to and closes.
 */
#include "report/whole_file.h"

#include <cerrno>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/own_file.h"
#include "platform/path_text.h"
#include "report/tool_text.h"

namespace nerb::report {
namespace {

// The suffix is added to the file name, not as a new path part, so the temporary file lands in the
// same folder and the rename stays within one directory. Four draws of eight characters each give
// 32 after ".tmp-".
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  std::random_device random;
  std::string suffix = ".tmp-";
  for (int i = 0; i < 4; ++i) {
    const unsigned bits = random();
    for (int shift = 0; shift < 32; shift += 4) suffix += hex_digit(bits >> shift);
  }
  std::filesystem::path temporary = path;
  temporary += suffix;
  return temporary;
}

std::string failure(const std::filesystem::path& path, std::string_view what) {
  return "cannot write '" + platform::path_to_utf8(path) + "': " + std::string(what);
}

}  // namespace

namespace {

// A destination that is not a regular file (a device such as /dev/stdout, a pipe) is written
// into as it is: replacing it would put a file where the device was.
bool write_in_place(const std::filesystem::path& path) {
  std::error_code error;
  // status() follows symbolic links, so a link to a device counts as the device. A missing path, a
  // directory or a failed query gives false and leads to the temporary file.
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

// The reason a file failed, as far as the system said.
std::string stream_failure(std::string_view what, const platform::FileOut& file) {
  std::string text(what);
  if (!file.error().empty()) text += ": " + file.error();
  return text;
}

}  // namespace

void write_file_whole(const std::filesystem::path& path,
                      const std::function<void(std::ostream&)>& write, platform::FileOut* kept) {
  // With `kept` given, the path serves only for error messages. Reusing the open file matters for
  // a FIFO, whose reader may see end of file once its only writer closes.
  if (kept != nullptr || write_in_place(path)) {
    std::optional<platform::FileOut> opened;
    if (kept == nullptr) opened.emplace(path, platform::FileWrite::in_place);
    platform::FileOut& file = kept != nullptr ? *kept : *opened;
    if (!file) throw std::runtime_error(failure(path, stream_failure("cannot open it", file)));
    write(file);
    // Closing is checked because buffered bytes may fail to be written only then.
    if (!file.close())
      throw std::runtime_error(failure(path, stream_failure("writing failed", file)));
    return;
  }
  const std::filesystem::path temporary = temporary_beside(path);
  {
    platform::FileOut file(temporary, platform::FileWrite::replace);
    if (!file) {
      throw std::runtime_error(
          failure(path, stream_failure("cannot create a temporary file", file)));
    }
    bool written = false;
    try {
      write(file);
      written = file.close();
    } catch (...) {
      // The file is closed before it is removed, since Windows may refuse to delete an open one. A
      // failed removal is ignored so that the writer's own exception is what reaches the caller.
      file.close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw;
    }
    if (!written) {
      const std::string reason = stream_failure("writing the temporary file failed", file);
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error(failure(path, reason));
    }
  }
  std::error_code error;
  // On POSIX this replaces an existing file in one step, so a reader finds either the old content
  // or the new, not a part.
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error(failure(path, error.message()));
  }
}

// No value means the trial worked now; a later write can still fail. `*kept` is set only for a
// destination written in place, so for a regular file it stays as the caller had it.
std::optional<std::string> unwritable_file_reason(const std::filesystem::path& path,
                                                  std::unique_ptr<platform::FileOut>* kept) {
  std::error_code error;
  // Appended rather than "literal" + string: that form trips a false -Wrestrict in g++ 12.
  if (std::filesystem::is_directory(path, error)) {
    std::string reason = "'";
    reason += platform::path_to_utf8(path);
    reason += "' is a directory";
    return reason;
  }
  std::filesystem::path folder = path.parent_path();
  // A bare name such as out.json has an empty parent path, which stands for the current folder.
  if (folder.empty()) folder = ".";
  if (!std::filesystem::is_directory(folder, error)) {
    std::string reason = "no such directory '";
    reason += platform::path_to_utf8(folder);
    reason += "'";
    return reason;
  }
  // Tried the way it will be written: in place for a device or pipe, else through a new
  // file beside it, which the folder must allow.
  if (write_in_place(path)) {
    auto file = std::make_unique<platform::FileOut>(path, platform::FileWrite::in_place);
    // Opening a FIFO for writing without blocking fails with ENXIO while nobody reads it. The
    // error is available here only as text, so it is compared with the system's message for that
    // code; the FIFO test keeps other devices with the same error out.
    if (!*file && std::filesystem::is_fifo(path, error) &&
        file->error() == std::generic_category().message(ENXIO)) {
      return failure(path, "it is a FIFO that no process reads; start its reader first");
    }
    if (!*file) return failure(path, stream_failure("cannot open it", *file));
    if (kept != nullptr) *kept = std::move(file);
    return std::nullopt;
  }
  // Only a new file under a random name is created and removed, so an existing destination is not
  // touched. The inner block ends the file object's life before the removal.
  const std::filesystem::path trial = temporary_beside(path);
  {
    const platform::FileOut file(trial, platform::FileWrite::replace);
    if (!file) return failure(path, stream_failure("cannot create a file beside it", file));
  }
  std::filesystem::remove(trial, error);
  return std::nullopt;
}

}  // namespace nerb::report
