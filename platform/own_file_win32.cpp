// C runtime descriptors opened _O_NOINHERIT; children get an explicit handle list anyway.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "platform/own_file_native.h"

namespace nerb::platform::native {

int open_own_file(const std::filesystem::path& path, bool for_writing, FileWrite how) {
  // Without _O_BINARY a written \n would become \r\n, and a read would stop at Ctrl-Z.
  int flags = _O_BINARY | _O_NOINHERIT;
  flags |= for_writing ? _O_WRONLY | _O_CREAT | (how == FileWrite::append ? _O_APPEND : _O_TRUNC)
                       : _O_RDONLY;
  return ::_wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
}

long write_some(int fd, const char* bytes, std::size_t size) {
  // _write() takes an unsigned count but returns int, so one call is capped at INT_MAX: of 3 GiB
  // it is offered 2147483647 bytes, and the caller's loop brings the rest.
  return ::_write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

long read_some(int fd, char* bytes, std::size_t size) {
  return ::_read(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

int close_own_file(int fd) {
  return ::_close(fd);
}

}  // namespace nerb::platform::native
