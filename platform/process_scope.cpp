// Process scopes: what one check started, ended together.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/scope_state.h"
#include "platform/temp_dir.h"

namespace nerb::platform {

// Keeps the children started for one scope together, so that they can be counted, ended and
// cleaned up as a group. start_in_scope adds children and wake_for_run adds wakes; end_all marks
// the scope ended, raises the wakes and kills what runs, after which new starts throw until
// reopen. The shared State is used under its mutex, so a start and an end cannot overlap. Folders
// registered with remove_after_end are deleted by remove_trees, which belongs after the processes
// are gone.
ProcessScope::ProcessScope() : state_(std::make_unique<State>()) {}
ProcessScope::~ProcessScope() = default;

void ProcessScope::end_all() noexcept {
  const std::lock_guard lock(state_->mutex);
  // Only the first end records who had already exited: a repeated call would also find the
  // children that the first one killed.
  if (!state_->ended) {
    try {
      for (const auto& member : state_->members) {
        if (native::has_exited(*member)) state_->ended_before_end.push_back(member.get());
      }
    } catch (...) {
      // Out of memory: a stopped run then only says that it was stopped.
    }
  }
  // Set under the mutex that start_in_scope holds for its whole start, so a child is either in
  // members and killed below, or refused.
  state_->ended = true;
  for (const auto& held : state_->wakes) {
    if (const auto wake = held.lock()) native::raise_wake(*wake);
  }
  // Each child itself first, in case it could not join the hold.
  for (const auto& member : state_->members) native::kill_tree(*member);
  native::end_scope_hold(state_->hold.get());
}

// Members, wakes and folders stay registered; only the refusal of new starts and the record of
// early exits are dropped.
void ProcessScope::reopen() noexcept {
  const std::lock_guard lock(state_->mutex);
  state_->ended = false;
  state_->ended_before_end.clear();
}

bool ProcessScope::State::had_ended_before_end(const native::Process& process) {
  const std::lock_guard lock(mutex);
  return std::find(ended_before_end.begin(), ended_before_end.end(), &process) !=
         ended_before_end.end();
}

std::size_t ProcessScope::running_count() noexcept {
  const std::lock_guard lock(state_->mutex);
  // The hold's count includes descendants, the fallback only direct children: one child with two
  // running descendants gives 3 here, but 1 below.
  if (const auto count = native::count_in_scope_hold(state_->hold.get())) return *count;
  return static_cast<std::size_t>(
      std::count_if(state_->members.begin(), state_->members.end(),
                    [](const auto& member) { return !native::has_exited(*member); }));
}

bool ProcessScope::collect_ended() noexcept {
  const std::lock_guard lock(state_->mutex);
  std::vector<std::shared_ptr<native::Process>>& members = state_->members;
  for (auto member = members.begin(); member != members.end();) {
    // One held elsewhere too (a handle, a drain) is still in use, and its group id must stay
    // its own meanwhile.
    if (member->use_count() == 1 && native::has_exited(**member)) {
      native::let_go_of_child(state_->hold.get(), std::move(*member));
      // The move above left this entry null, so it must go before anything dereferences members
      // again.
      member = members.erase(member);
    } else {
      ++member;
    }
  }
  return members.empty() && native::scope_hold_is_empty(state_->hold.get());
}

std::vector<RunningProcess> ProcessScope::running_processes() noexcept {
  const std::lock_guard lock(state_->mutex);
  std::optional<std::vector<RunningProcess>> listed = native::list_scope_hold(state_->hold.get());
  // An empty list can also mean that the platform could not tell, so it is no proof that nothing
  // runs.
  if (!listed) return {};
  return std::move(*listed);
}

std::size_t ProcessScope::stopped_count() noexcept {
  const std::lock_guard lock(state_->mutex);
  return native::count_stopped_in_scope_hold(state_->hold.get());
}

void ProcessScope::hold_for_job_stop(bool stop) noexcept {
  const std::lock_guard lock(state_->mutex);
  if (state_->ended) return;
  for (const auto& member : state_->members) native::stop_tree(*member, stop);
}

bool ProcessScope::holds_process(std::int64_t pid) noexcept {
  const std::lock_guard lock(state_->mutex);
  return native::scope_hold_has(state_->hold.get(), pid);
}

void ProcessScope::remove_after_end(std::filesystem::path dir) {
  const std::lock_guard lock(state_->mutex);
  state_->trees.push_back(std::move(dir));
}

void ProcessScope::keep_tree(const std::filesystem::path& dir) noexcept {
  const std::lock_guard lock(state_->mutex);
  // Paths compare by their text, not by the folder they reach, so `dir` must be spelled as it was
  // registered.
  std::erase(state_->trees, dir);
}

std::vector<std::filesystem::path> ProcessScope::end_and_remove_trees() noexcept {
  end_all();
  return remove_trees();
}

std::vector<std::filesystem::path> ProcessScope::remove_trees() noexcept {
  std::vector<std::filesystem::path> left;
  const std::lock_guard lock(state_->mutex);
  for (const std::filesystem::path& tree : state_->trees) {
    if (!remove_tree(tree)) {
      try {
        left.push_back(tree);
      } catch (...) {
        // Out of memory: the folder stays unnamed.
      }
    }
  }
  return left;
}

UnclaimedProcesses end_unclaimed_processes(std::span<ProcessScope* const> scopes) noexcept {
  try {
    std::vector<native::ScopeHold*> holds;
    std::vector<std::unique_lock<std::mutex>> locks;
    for (ProcessScope* scope : scopes) {
      // The locks last until end_unclaimed returns, so no scope can start a child that the
      // collected holds would not know. Each scope must be non-null and listed once, since a
      // std::mutex cannot be locked twice by one thread.
      locks.emplace_back(scope->state().mutex);
      holds.push_back(scope->state().hold.get());
    }
    return native::end_unclaimed(holds);
  } catch (...) {
    return {};
  }
}

std::shared_ptr<const native::Wake> wake_for_run(ProcessScope* scope) {
  if (scope == nullptr) return nullptr;
  auto wake = std::make_shared<const native::Wake>(native::make_wake());
  ProcessScope::State& state = scope->state();
  const std::lock_guard lock(state.mutex);
  // Wakes are held weakly; dropping those of finished runs keeps the list from growing with every
  // run.
  std::erase_if(state.wakes, [](const auto& held) { return held.expired(); });
  state.wakes.push_back(wake);
  // end_all has already gone through the list, so a run that begins after it must find its wake
  // raised.
  if (state.ended) native::raise_wake(*wake);
  return wake;
}

std::shared_ptr<native::Process> start_in_scope(ProcessScope* scope, const ProcessSpec& spec,
                                                const native::Stdio& stdio, bool own_job) {
  if (scope == nullptr) return native::start(spec, stdio, nullptr, own_job);
  ProcessScope::State& state = scope->state();
  const std::lock_guard lock(state.mutex);
  if (state.ended) throw OsError("the check was stopped before the child could start");
  auto process = native::start(spec, stdio, state.hold.get(), own_job);
  state.members.push_back(process);
  return process;
}

}  // namespace nerb::platform
