// Linux scope holds: each child leads its own process group; a descendant that left the
// group is found below a child through /proc, or, once orphaned, among the suite's own
// children (the suite is the reaper of its orphans) by carrying the variables its child was
// given.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/orphan_reaper_linux.h"
#include "platform/proc_table_linux.h"
#include "platform/scope_hold.h"
#include "platform/spawn_posix.h"

namespace nerb::platform::native {

struct ScopeHold {
  HeldGroups groups;
  // For each child, the "NAME=value" entries it was given on top of the suite's own
  // environment; an orphan that carries all of one child's belongs to the scope.
  std::vector<std::vector<std::string>> marks;
};

void ScopeHoldDeleter::operator()(ScopeHold* hold) const noexcept {
  delete hold;
}

ScopeHoldPtr open_scope_hold() {
  return ScopeHoldPtr(new ScopeHold);
}

void hold_child(ScopeHold& hold, Process& process, const ProcessSpec& spec) {
  std::vector<std::string> mark;
  for (const EnvVar& var : spec.overrides) mark.push_back(var.name + "=" + var.value);
  hold.groups.leaders.push_back(process.pid);
  hold.marks.push_back(std::move(mark));
}

void adopt_orphans() noexcept {
  // Descendants that leave their group or session and outlive their parent come to this
  // process instead of to init, so that the scope that caused them can still end them.
  try {
    orphans::adopt();
  } catch (...) {
    // Out of memory at start: orphans go to init, as they would without a subreaper.
  }
}

std::unique_lock<std::mutex> lock_child_ownership() {
  return orphans::lock_ownership();
}

void own_child(pid_t pid) {
  orphans::own(pid);
}

void disown_child(pid_t pid) {
  orphans::disown(pid);
}

namespace {

bool carries_all(std::string_view environment, const std::vector<std::string>& mark) {
  for (const std::string& entry : mark) {
    bool found = false;
    for (std::size_t at = 0; at < environment.size();) {
      const std::size_t end = std::min(environment.find('\0', at), environment.size());
      if (environment.substr(at, end - at) == entry) {
        found = true;
        break;
      }
      at = end + 1;
    }
    if (!found) return false;
  }
  return true;
}

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

bool is_scope_child(const ScopeHold& hold, pid_t pid) {
  return contains(hold.groups.leaders, pid);
}

bool claimed_by(const ScopeHold& hold, pid_t pid) {
  if (is_scope_child(hold, pid)) return true;
  const std::string environment = proc::environment_of(pid);
  if (environment.empty()) return false;
  return std::any_of(hold.marks.begin(), hold.marks.end(), [&](const auto& mark) {
    return !mark.empty() && carries_all(environment, mark);
  });
}

// `found` and `known` (found before), and whatever descends from any of them, as far as it
// has not ended.
std::vector<pid_t> with_descendants(std::vector<pid_t> found, const std::vector<pid_t>& known) {
  for (const pid_t pid : known) {
    if (!contains(found, pid)) found.push_back(pid);
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const pid_t child : proc::children_of(found[i])) {
      if (std::find(found.begin(), found.end(), child) == found.end()) found.push_back(child);
    }
  }
  std::erase_if(found, [](pid_t pid) {
    const auto info = proc::info(pid);
    return !info || info->zombie;
  });
  return found;
}

// Every process of the hold that has not ended: the children's groups, the orphans it
// claims, `known` (found before), and whatever descends from any of them.
std::vector<pid_t> processes_of(const ScopeHold& hold, const std::vector<pid_t>& known = {}) {
  // Every process on the system is looked at only while one of the groups is not empty.
  std::vector<pid_t> found = proc::members_of_groups(hold.groups.leaders);
  for (const pid_t orphan : proc::children_of(::getpid())) {
    if (!contains(found, orphan) && claimed_by(hold, orphan)) found.push_back(orphan);
  }
  return with_descendants(std::move(found), known);
}

// Stops every process `look` finds (given those stopped so far), and then what those had
// started, until a look finds nothing new: a stopped process can neither fork nor end, so
// nothing it starts can slip away between the look and the kill, and nothing is handed to
// the suite meanwhile. `groups` are signalled as a whole first.
template <typename Look>
std::vector<pid_t> freeze(const std::vector<pid_t>& groups, Look look) {
  std::vector<pid_t> stopped;
  // Bounded: a tree that grows faster than it is stopped is ended as far as it was reached.
  for (int pass = 0; pass < 64; ++pass) {
    for (const pid_t group : groups) ::kill(-group, SIGSTOP);
    std::vector<pid_t> found = look(stopped);
    std::erase_if(found, [&stopped](pid_t pid) {
      return std::find(stopped.begin(), stopped.end(), pid) != stopped.end();
    });
    if (found.empty()) break;
    for (const pid_t pid : found) ::kill(pid, SIGSTOP);
    stopped.insert(stopped.end(), found.begin(), found.end());
  }
  return stopped;
}

}  // namespace

namespace {

bool still_ending(pid_t pid) {
  const auto info = proc::info(pid);
  return info && !info->zombie;
}

// A killed process gives up its memory, and with it the variables that let a look claim it,
// before it has ended: it is waited for by its id, so that it is collected now and not by
// the next round of the collector.
void await_end(const std::vector<pid_t>& killed) {
  for (int pass = 0; pass < 200; ++pass) {
    if (std::none_of(killed.begin(), killed.end(), still_ending)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

void end_scope_hold(ScopeHold* hold) noexcept {
  if (hold == nullptr) return;
  try {
    std::vector<pid_t> killed =
        freeze(hold->groups.leaders,
               [hold](const std::vector<pid_t>& stopped) { return processes_of(*hold, stopped); });
    for (const pid_t pid : killed) ::kill(pid, SIGKILL);
    // Whatever escaped the freeze (a process that changed its group between two looks) is
    // ended the plain way: until a look finds nothing left, for a short while at most.
    for (int pass = 0; pass < 200; ++pass) {
      for (const pid_t leader : hold->groups.leaders) ::kill(-leader, SIGKILL);
      const std::vector<pid_t> left = processes_of(*hold);
      if (left.empty()) break;
      for (const pid_t pid : left) ::kill(pid, SIGKILL);
      killed.insert(killed.end(), left.begin(), left.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      orphans::collect_ended();
    }
    await_end(killed);
    orphans::collect_ended();
  } catch (...) {
    // Out of memory: what was reached so far is ended.
  }
}

void let_go_of_child(ScopeHold* hold, std::shared_ptr<Process> process) noexcept {
  if (hold != nullptr) hold->groups.let_go_of(std::move(process));
}

bool scope_hold_is_empty(ScopeHold* hold) noexcept {
  if (hold == nullptr) return true;
  if (!hold->groups.all_empty()) return false;
  try {
    // No group left: only the orphans among the suite's own children are looked at.
    return processes_of(*hold).empty();
  } catch (...) {
    return false;
  }
}

std::optional<std::size_t> count_in_scope_hold(ScopeHold* hold) noexcept {
  if (hold == nullptr) return std::nullopt;
  try {
    return processes_of(*hold).size();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::uint64_t> start_mark_of(std::int64_t pid) noexcept {
  try {
    return proc::start_tick_of(static_cast<pid_t>(pid));
  } catch (...) {
    return std::nullopt;
  }
}

namespace {

ProcessIdentity identity_from_proc(pid_t pid, pid_t group) {
  return ProcessIdentity{pid, group, start_mark_of(pid)};
}

// The chain of `pid`'s parents that still run, up to the suite or the first process that
// cannot be read; bounded, so that a deep tree costs a fixed number of reads.
std::vector<ProcessIdentity> ancestors_of(pid_t pid) {
  constexpr int kDeepest = 64;
  std::vector<ProcessIdentity> chain;
  const pid_t suite = ::getpid();
  auto info = proc::info(pid);
  for (int depth = 0; info && depth < kDeepest; ++depth) {
    const pid_t parent = info->parent;
    if (parent <= 1 || parent == suite) break;
    info = proc::info(parent);
    if (!info) break;
    chain.push_back(identity_from_proc(parent, info->group));
  }
  return chain;
}

}  // namespace

std::optional<std::vector<RunningProcess>> list_scope_hold(ScopeHold* hold) noexcept {
  if (hold == nullptr) return std::nullopt;
  try {
    std::vector<RunningProcess> found;
    for (const pid_t pid : processes_of(*hold)) {
      const auto info = proc::info(pid);
      if (!info) continue;  // ended meanwhile
      RunningProcess process;
      process.identity = identity_from_proc(pid, info->group);
      process.command_line = proc::command_line_of(pid);
      process.executable = proc::executable_of(pid);
      process.ancestors = ancestors_of(pid);
      found.push_back(std::move(process));
    }
    return found;
  } catch (...) {
    return std::nullopt;
  }
}

std::size_t count_stopped_in_scope_hold(ScopeHold* hold) noexcept {
  if (hold == nullptr) return 0;
  try {
    const std::vector<pid_t> found = processes_of(*hold);
    return static_cast<std::size_t>(std::count_if(found.begin(), found.end(), [](pid_t pid) {
      const auto info = proc::info(pid);
      return info && info->stopped;
    }));
  } catch (...) {
    return 0;
  }
}

// Up its chain of parents to the suite: in a child's group, a child itself, or an orphan
// claimed by what it carries. /proc still tells an ended process's parent and group until
// it is collected.
bool scope_hold_has(ScopeHold* hold, std::int64_t pid) noexcept {
  if (hold == nullptr || pid <= 0) return false;
  try {
    pid_t at = static_cast<pid_t>(pid);
    // Bounded: a chain is never this long, and a loop through reused ids cannot be endless.
    for (int depth = 0; depth < 256 && at > 1 && at != ::getpid(); ++depth) {
      if (is_scope_child(*hold, at)) return true;
      const auto info = proc::info(at);
      if (!info) return false;
      if (contains(hold->groups.leaders, info->group)) return true;
      if (info->parent == ::getpid()) return !info->zombie && claimed_by(*hold, at);
      at = info->parent;
    }
  } catch (...) {
    // Out of memory for the look: not told.
  }
  return false;
}

UnclaimedProcesses end_unclaimed(std::span<ScopeHold* const> holds) noexcept {
  UnclaimedProcesses result;
  try {
    std::vector<pid_t> unclaimed;
    for (const pid_t pid : proc::children_of(::getpid())) {
      const bool known = std::any_of(holds.begin(), holds.end(), [pid](const ScopeHold* hold) {
        return hold != nullptr && is_scope_child(*hold, pid);
      });
      // What the suite's shell left it is not the checks' to end.
      if (known || orphans::came_before_the_suite(pid)) continue;
      unclaimed.push_back(pid);
    }
    // What they started goes with them: a process that left its session and dropped the
    // variables that tell its check still has them as its parents.
    const std::vector<pid_t> killed = freeze({}, [&unclaimed](const std::vector<pid_t>& stopped) {
      return with_descendants(unclaimed, stopped);
    });
    for (const pid_t pid : killed) ::kill(pid, SIGKILL);
    await_end(killed);
    orphans::collect_ended();
    result.found = killed.size();
    result.still_running =
        static_cast<std::size_t>(std::count_if(killed.begin(), killed.end(), still_ending));
  } catch (...) {
  }
  return result;
}

}  // namespace nerb::platform::native
