// Windows scope holds: a job object that every child joins before it runs.
#include "platform/scope_hold.h"
#include "platform/spawn_win32.h"

namespace nerb::platform::native {

struct ScopeHold {
  Handle job;
};

void ScopeHoldDeleter::operator()(ScopeHold* hold) const noexcept {
  delete hold;
}

// Null when no job can be made: each child is then still ended by its own handle, and only
// its descendants escape. The job's limits never allow a breakaway (neither
// JOB_OBJECT_LIMIT_BREAKAWAY_OK nor JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK), so nothing a child
// starts can leave it; and closing the job's last handle, which the suite holds until it
// ends, ends whatever is still in it, even when the suite itself is killed.
ScopeHoldPtr open_scope_hold() {
  Handle job = owned(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(handle_of(job), JobObjectExtendedLimitInformation, &limits,
                            sizeof(limits));
  return ScopeHoldPtr(new ScopeHold{std::move(job)});
}

namespace {

std::optional<std::size_t> active_in_job(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof(accounting), nullptr)) {
    return std::nullopt;
  }
  return accounting.ActiveProcesses;
}

}  // namespace

void end_scope_hold(ScopeHold* hold) noexcept {
  if (hold == nullptr) return;
  ::TerminateJobObject(handle_of(hold->job), 1);
  // Termination is asynchronous: give it a short while to finish.
  for (int pass = 0; pass < 200; ++pass) {
    const auto active = active_in_job(handle_of(hold->job));
    if (!active || *active == 0) break;
    ::Sleep(5);
  }
}

// No zombie waits to be collected and the job holds whatever the child started: letting go
// closes the child's handles.
void let_go_of_child(ScopeHold*, std::shared_ptr<Process>) noexcept {}

bool scope_hold_is_empty(ScopeHold* hold) noexcept {
  if (hold == nullptr) return true;
  const auto active = active_in_job(handle_of(hold->job));
  return active && *active == 0;
}

std::optional<std::size_t> count_in_scope_hold(ScopeHold* hold) noexcept {
  if (hold == nullptr) return std::nullopt;
  return active_in_job(handle_of(hold->job));
}

std::optional<std::vector<RunningProcess>> list_scope_hold(ScopeHold*) noexcept {
  return std::nullopt;  // counted where the platform can, not listed
}

std::size_t count_stopped_in_scope_hold(ScopeHold*) noexcept {
  return 0;
}

// Every process a child starts stays in its job.
bool scope_hold_has(ScopeHold* hold, std::int64_t pid) noexcept {
  if (hold == nullptr || pid <= 0) return false;
  const Handle process =
      owned(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return false;
  BOOL in_job = FALSE;
  return ::IsProcessInJob(handle_of(process), handle_of(hold->job), &in_job) && in_job;
}

UnclaimedProcesses end_unclaimed(std::span<ScopeHold* const>) noexcept {
  return {};
}

void hold_child(ScopeHold& hold, Process& process, const ProcessSpec&) {
  ::AssignProcessToJobObject(handle_of(hold.job), handle_of(process.process));
}

// The job holds what a child started and tells no ancestry: no start needs comparing.
std::optional<std::uint64_t> start_mark_of(std::int64_t) noexcept {
  return std::nullopt;
}

// Every process the suite causes is in a job: there are no orphans to adopt.
void adopt_orphans() noexcept {}

}  // namespace nerb::platform::native
