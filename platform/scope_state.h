// What a process scope holds, and starting a child in one. Internal to the platform layer;
// implemented in process_scope.cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/pipes.h"
#include "platform/process.h"
#include "platform/scope_hold.h"
#include "platform/spawn.h"

namespace nerb::platform {

struct ProcessScope::State {
  std::mutex mutex;
  bool ended = false;
  // Raised by end_all(): a drain of one of the scope's children stops reading then, even
  // while something that escaped the scope still holds the pipes. Made with the first child,
  // so that a scope holds no descriptor before it runs anything (a run makes every check's
  // scope at its start); written under `mutex` by the starting thread alone.
  std::shared_ptr<const native::Wake> wake;
  native::ScopeHoldPtr hold = native::open_scope_hold();
  std::vector<std::shared_ptr<native::Process>> members;
  std::vector<std::filesystem::path> trees;
  // Children that had ended by themselves when the scope was first ended.
  std::vector<const native::Process*> ended_before_end;

  // Whether `process` had ended by itself before end_all() was first called.
  bool had_ended_before_end(const native::Process& process);
};

// Starts a child that joins `scope` (when not null). The scope's lock is held across the
// start, so that end_all() cannot miss a child that is just starting. Throws OsError.
std::shared_ptr<native::Process> start_in_scope(ProcessScope* scope, const ProcessSpec& spec,
                                                const native::Stdio& stdio, bool own_job);

}  // namespace nerb::platform
