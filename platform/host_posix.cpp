/*
 * Answers questions about standard output and the machine through POSIX calls, and passes
 * arguments on as given. A failed query gives false or an empty name instead of an exception.
 */
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/host.h"

namespace nerb::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool is_stdout_file(const std::filesystem::path& path) {
  struct stat out {};
  struct stat named {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) &&
         ::stat(path.c_str(), &named) == 0 && named.st_dev == out.st_dev &&
         named.st_ino == out.st_ino;
}

bool prepare_color_output() {
  return stdout_is_terminal();
}

std::string host_name() {
  char name[256] = {};
  // The call is told of one byte less than the buffer has, so the zeroed last byte ends even a
  // name that fills the rest.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void release_free_memory() noexcept {
#if defined(__GLIBC__)
  // Threads that are not started at once need no arena each.
  constexpr int kArenas = 2;
  ::mallopt(M_ARENA_MAX, kArenas);
  ::malloc_trim(0);
#endif
}

}  // namespace nerb::platform
