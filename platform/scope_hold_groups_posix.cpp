// Scope holds with POSIX process groups alone, where the system offers no way to find a
// process by its ancestry (macOS, and the portable build on Linux): each child leads its own
// group, and ending the hold ends every group. A descendant that leaves its group is out of
// reach here; the count the hold cannot tell is left to the children's own handles.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/scope_hold.h"
#include "platform/spawn_posix.h"

namespace nerb::platform::native {

struct ScopeHold {
  HeldGroups groups;
};

void ScopeHoldDeleter::operator()(ScopeHold* hold) const noexcept {
  delete hold;
}

ScopeHoldPtr open_scope_hold() {
  return ScopeHoldPtr(new ScopeHold);
}

void hold_child(ScopeHold& hold, Process& process, const ProcessSpec&) {
  hold.groups.leaders.push_back(process.pid);
}

void let_go_of_child(ScopeHold* hold, std::shared_ptr<Process> process) noexcept {
  if (hold != nullptr) hold->groups.let_go_of(std::move(process));
}

// Without a way to find a process by its ancestry, a descendant that left its group is not
// seen: the groups alone tell.
bool scope_hold_is_empty(ScopeHold* hold) noexcept {
  return hold == nullptr || hold->groups.all_empty();
}

void adopt_orphans() noexcept {}

// Nothing is listed here, so no start is ever compared.
std::optional<std::uint64_t> start_mark_of(std::int64_t) noexcept {
  return std::nullopt;
}

// No orphans come to the suite, so nothing but a child's handle ever reaps it.
std::unique_lock<std::mutex> lock_child_ownership() {
  return {};
}

void own_child(pid_t) {}
void disown_child(pid_t) {}

void end_scope_hold(ScopeHold* hold) noexcept {
  if (hold == nullptr) return;
  // A group member may be forking as it is signalled: a second round reaches what it made.
  for (int round = 0; round < 2; ++round) {
    for (const pid_t leader : hold->groups.leaders) ::kill(-leader, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<std::size_t> count_in_scope_hold(ScopeHold*) noexcept {
  return std::nullopt;
}

std::optional<std::vector<RunningProcess>> list_scope_hold(ScopeHold*) noexcept {
  return std::nullopt;  // counted where the platform can, not listed
}

std::size_t count_stopped_in_scope_hold(ScopeHold*) noexcept {
  return 0;
}

// Its group alone tells: a descendant that left it is not seen.
bool scope_hold_has(ScopeHold* hold, std::int64_t pid) noexcept {
  if (hold == nullptr || pid <= 0) return false;
  const pid_t group = ::getpgid(static_cast<pid_t>(pid));
  const auto& leaders = hold->groups.leaders;
  return std::find(leaders.begin(), leaders.end(), static_cast<pid_t>(pid)) != leaders.end() ||
         (group > 0 && std::find(leaders.begin(), leaders.end(), group) != leaders.end());
}

UnclaimedProcesses end_unclaimed(std::span<ScopeHold* const>) noexcept {
  return {};
}

}  // namespace nerb::platform::native
