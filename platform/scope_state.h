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
  // One for each run whose output is being read, raised by end_all(): its drain stops
  // reading then, even while something that escaped the scope still holds the pipes. Each is
  // held by its run alone, so that a scope holds no descriptor while none of its runs is
  // read (a run keeps every check's scope until its end).
  std::vector<std::weak_ptr<const native::Wake>> wakes;
  native::ScopeHoldPtr hold = native::open_scope_hold();
  std::vector<std::shared_ptr<native::Process>> members;
  std::vector<std::filesystem::path> trees;
  // Children that had ended by themselves when the scope was first ended.
  std::vector<const native::Process*> ended_before_end;

  // Whether `process` had ended by itself before end_all() was first called.
  bool had_ended_before_end(const native::Process& process);
};

// A wake for one run of `scope` (null without a scope), raised when the scope is ended, at
// once when it was ended already. Throws OsError.
std::shared_ptr<const native::Wake> wake_for_run(ProcessScope* scope);

// Starts a child that joins `scope` (when not null). The scope's lock is held across the
// start, so that end_all() cannot miss a child that is just starting. Throws OsError.
std::shared_ptr<native::Process> start_in_scope(ProcessScope* scope, const ProcessSpec& spec,
                                                const native::Stdio& stdio, bool own_job);

}  // namespace nerb::platform
