#include "platform/orphan_reaper_linux.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/proc_table_linux.h"

namespace nerb::platform::native::orphans {
namespace {

// How often ended orphans are collected: an orphan's zombie lasts this long at most.
constexpr auto kCollectEvery = std::chrono::milliseconds(50);

// Process-wide, as a process's children are.
struct Registry {
  std::mutex mutex;
  std::vector<pid_t> owned;
  std::vector<pid_t> before;         // the suite's children when it started
  std::vector<pid_t> before_groups;  // their groups, and the suite's own
};

Registry& registry() {
  static Registry instance;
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

// Collects ended orphans on a thread of its own until the process ends; joined at exit.
class Collector {
 public:
  Collector() : thread_([this] { run(); }) {}
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;
  ~Collector() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      try {
        collect_ended();
      } catch (...) {
        // Out of memory for a look: the next one collects them.
      }
      lock.lock();
      changed_.wait_for(lock, kCollectEvery, [this] { return stopping_; });
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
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
