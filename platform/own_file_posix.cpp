#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/own_file_native.h"

namespace nerb::platform::native {

int open_own_file(const std::filesystem::path& path, bool for_writing, FileWrite how) {
  int flags = O_CLOEXEC | O_NOCTTY;
  if (for_writing && how == FileWrite::in_place) {
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_NONBLOCK);
    // Written with blocking writes, as any file: a reader sets the pace.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  if (for_writing) flags |= O_WRONLY | O_CREAT | (how == FileWrite::append ? O_APPEND : O_TRUNC);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), for_writing ? flags : flags | O_RDONLY, 0666);
  } while (fd < 0 && errno == EINTR);  // a FIFO's open waits, and may be interrupted
  return fd;
}

long write_some(int fd, const char* bytes, std::size_t size) {
  ssize_t moved = -1;
  do {
    moved = ::write(fd, bytes, size);
  } while (moved < 0 && errno == EINTR);
  return static_cast<long>(moved);
}

long read_some(int fd, char* bytes, std::size_t size) {
  ssize_t moved = -1;
  do {
    moved = ::read(fd, bytes, size);
  } while (moved < 0 && errno == EINTR);
  return static_cast<long>(moved);
}

int close_own_file(int fd) {
  // Linux closes the descriptor even when close() reports EINTR: never retried.
  return ::close(fd) == 0 || errno == EINTR ? 0 : -1;
}

}  // namespace nerb::platform::native
