#include "platform/orphan_reaper_linux.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/proc_table_linux.h"

namespace nerb::platform::native::orphans {
namespace {

// With SIGCHLD blocked in every thread, a signalfd tells the collector of each child's end as
// it comes. A thread that was started before adopt() and does not block it may take one and
// drop it (its default is to be ignored): a look this often catches what it dropped.
constexpr int kLookAtLeastEveryMs = 1000;

// Process-wide, as a process's children are.
struct Registry {
  std::mutex mutex;
  std::vector<pid_t> owned;
  std::vector<pid_t> before;         // the suite's children when it started
  std::vector<pid_t> before_groups;  // their groups, and the suite's own
};

// Never destroyed: a detached thread may still let go of a child, and so touch it, while the
// process exits.
Registry& registry() {
  static Registry& instance = *new Registry;
  return instance;
}

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// Collects the ended orphans of the checks: children no handle owns that came to the suite
// from elsewhere. One in the suite's own group or in the group of something that ran before
// it was started by the process itself outside any handle (a test that forks), or is its
// shell's: whoever started it waits for it.
void collect_locked(Registry& state) {
  for (const pid_t pid : proc::children_of(::getpid())) {
    if (contains(state.owned, pid) || contains(state.before, pid)) continue;
    const auto info = proc::info(pid);
    if (!info || !info->zombie || info->group == ::getpgrp() ||
        contains(state.before_groups, info->group)) {
      continue;
    }
    int status = 0;
    ::waitpid(pid, &status, WNOHANG);
  }
}

// Collects ended orphans on a thread of its own, woken by SIGCHLD, until the process ends;
// joined at exit.
class Collector {
 public:
  Collector() {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    // Before the thread starts, so that it and every thread after it inherit the mask.
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &child, &previous);
    try {
      ended_ = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);
      stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (ended_ < 0 || stop_ < 0) {
        throw std::system_error(errno, std::generic_category(), "orphan collector");
      }
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      close_descriptors();
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      throw;
    }
  }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;
  ~Collector() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    thread_.join();
    close_descriptors();
  }

 private:
  void run() {
    for (;;) {
      // Taken before the look: a child that ends during it raises SIGCHLD anew.
      signalfd_siginfo info;
      while (::read(ended_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      try {
        collect_ended();
      } catch (...) {
        // Out of memory for a look: the next one collects them.
      }
      pollfd ready[] = {{ended_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(ready, 2, kLookAtLeastEveryMs) > 0 && (ready[1].revents & POLLIN) != 0) return;
    }
  }

  void close_descriptors() noexcept {
    if (ended_ >= 0) ::close(ended_);
    if (stop_ >= 0) ::close(stop_);
  }

  int ended_ = -1;
  int stop_ = -1;
  std::thread thread_;
};

void note_what_came_before();

}  // namespace

std::unique_lock<std::mutex> lock_ownership() {
  return std::unique_lock(registry().mutex);
}

void own(pid_t pid) {
  registry().owned.push_back(pid);
}

void disown(pid_t pid) {
  std::erase(registry().owned, pid);
}

void adopt() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
    note_what_came_before();
  });
  try {
    static Collector collector;
  } catch (...) {
    // No thread: ended orphans are collected when a scope ends and when the run ends.
  }
}

namespace {

void note_what_came_before() {
  Registry& state = registry();
  {
    const std::lock_guard lock(state.mutex);
    state.before_groups.push_back(::getpgrp());
    for (const pid_t pid : proc::children_of(::getpid())) {
      state.before.push_back(pid);
      if (const auto info = proc::info(pid)) state.before_groups.push_back(info->group);
    }
  }
}

}  // namespace

void collect_ended() {
  Registry& state = registry();
  const std::lock_guard lock(state.mutex);
  collect_locked(state);
}

bool came_before_the_suite(pid_t pid) {
  Registry& state = registry();
  const std::lock_guard lock(state.mutex);
  if (contains(state.before, pid)) return true;
  const auto info = proc::info(pid);
  return info && contains(state.before_groups, info->group);
}

}  // namespace nerb::platform::native::orphans
