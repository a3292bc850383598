/*
 * Builds a chain of nested folders through open descriptors, and runs a function under a tight
 * stack and descriptor limit. The descriptor limit holds for the whole process, not just the new
 * thread, so other threads feel it until run_confined puts it back.
 */
#include "deep_tree_posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace nerb::test {

std::size_t make_deep_chain(const std::filesystem::path& root, std::size_t levels,
                            bool with_files) {
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Each step names only "d" relative to the open parent, so the limit on path length never
  // applies, and closing the parent keeps the number of open descriptors constant at any depth.
  for (std::size_t level = 0; dir >= 0 && level < levels; ++level) {
    if (::mkdirat(dir, "d", 0700) != 0) break;
    const int next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (with_files) {
      const int file = ::openat(next, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (file >= 0) ::close(file);
    }
    ::close(dir);
    dir = next;
  }
  if (dir < 0) throw std::runtime_error("could not build the deep tree");
  ::close(dir);
  return with_files ? 2 * levels : levels;
}

namespace {

void* run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

void run_confined(std::size_t stack_bytes, unsigned open_files, const std::function<void()>& work) {
  rlimit before{};
  ::getrlimit(RLIMIT_NOFILE, &before);
  rlimit confined = before;
  // Only the soft limit moves; the hard one stays, so the old value can be set again without
  // privileges.
  confined.rlim_cur = open_files;
  if (::setrlimit(RLIMIT_NOFILE, &confined) != 0) throw std::runtime_error("setrlimit");
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  auto* const argument = const_cast<std::function<void()>*>(&work);
  const int started = ::pthread_create(&thread, &attributes, run_work, argument);
  ::pthread_attr_destroy(&attributes);
  // The thread reads `work` through a pointer, so this function must not return before it ends.
  if (started == 0) ::pthread_join(thread, nullptr);
  ::setrlimit(RLIMIT_NOFILE, &before);
  if (started != 0)
    throw std::runtime_error("could not start the thread: " + std::to_string(started));
}

}  // namespace nerb::test
