/*
 * Peeks at a file by opening it first and judging it afterwards. The kind, the size and the bytes
 * are all taken from the one open descriptor, so a name swapped after the open cannot mix two
 * files. The path version only hands over to the one that works relative to an open folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_peek.h"
#include "platform/walk_at_posix.h"

namespace nerb::platform {

FilePeek native::peek_file_at(int dir, const char* name, std::size_t max_bytes) {
  FilePeek peek;
  // Not following a link, and not waiting for a writer should the name be a FIFO by now.
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Saved at once, since the calls below may change errno. ELOOP is how O_NOFOLLOW refuses a
    // link, so that is a kind of entry and not an error.
    const int code = errno;
    peek.result = code == ELOOP ? FilePeek::Result::not_regular : FilePeek::Result::error;
    peek.error = std::generic_category().message(code);
    peek.shortage = shortage_of(std::error_code(code, std::generic_category()));
    return peek;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    peek.error = std::generic_category().message(errno);
  } else if (!S_ISREG(info.st_mode)) {
    peek.result = FilePeek::Result::not_regular;
  } else {
    peek.size = static_cast<std::uintmax_t>(info.st_size);
    if (peek.size > max_bytes) {
      peek.result = FilePeek::Result::too_big;
    } else {
      // One byte more than allowed, to see a file that grew since.
      peek.bytes.resize(max_bytes + 1);
      std::size_t got = 0;
      // A read may return less than asked, so it repeats until end of file or a full buffer. With
      // max_bytes 10 the buffer holds 11: reaching 11 means the file outgrew the limit, and its
      // bytes are dropped.
      for (;;) {
        const ssize_t n = ::read(fd, peek.bytes.data() + got, peek.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          peek.error = std::generic_category().message(errno);
          break;
        }
        got += static_cast<std::size_t>(n);
        if (n == 0 || got == peek.bytes.size()) break;
      }
      peek.bytes.resize(got);
      if (peek.error.empty()) {
        peek.size = got;
        peek.result = got > max_bytes ? FilePeek::Result::too_big : FilePeek::Result::read;
        if (got > max_bytes) peek.bytes.clear();
      } else {
        peek.bytes.clear();
      }
    }
  }
  ::close(fd);
  return peek;
}

// AT_FDCWD resolves a relative path from the working directory. O_NOFOLLOW covers only the last
// component, so links earlier in the path are followed.
FilePeek peek_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return native::peek_file_at(AT_FDCWD, path.c_str(), max_bytes);
}

}  // namespace nerb::platform
