// The process layer's logic, written once over the primitives of native_process.h.
#include "platform/process.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/native_process.h"
#include "platform/temp_dir.h"

namespace nerb::platform {

// ---- scopes ----

struct ProcessScope::State {
  std::mutex mutex;
  bool ended = false;
  // Raised by end_all(): a drain of one of the scope's children stops reading then, even
  // while something that escaped the scope still holds the pipes.
  std::shared_ptr<const native::Handle> wake =
      std::make_shared<const native::Handle>(native::make_wake());
  native::ScopeHoldPtr hold = native::open_scope_hold();
  std::vector<std::shared_ptr<native::Process>> members;
  std::vector<std::filesystem::path> trees;
  // Children that had ended by themselves when the scope was first ended.
  std::vector<const native::Process*> ended_before_end;
};

ProcessScope::ProcessScope() : state_(std::make_unique<State>()) {}
ProcessScope::~ProcessScope() = default;

void ProcessScope::end_all() noexcept {
  const std::lock_guard lock(state_->mutex);
  if (!state_->ended) {
    try {
      for (const auto& member : state_->members) {
        if (native::has_exited(*member)) state_->ended_before_end.push_back(member.get());
      }
    } catch (...) {
      // Out of memory: a stopped run then only says that it was stopped.
    }
  }
  state_->ended = true;
  native::raise_wake(*state_->wake);
  // Each child itself first, in case it could not join the hold.
  for (const auto& member : state_->members) native::kill_tree(*member);
  native::end_scope_hold(state_->hold.get());
}

bool ProcessScope::had_ended_before_end(const native::Process& process) {
  const std::lock_guard lock(state_->mutex);
  return std::find(state_->ended_before_end.begin(), state_->ended_before_end.end(), &process) !=
         state_->ended_before_end.end();
}

std::size_t ProcessScope::running_count() noexcept {
  const std::lock_guard lock(state_->mutex);
  if (const auto count = native::count_in_scope_hold(state_->hold.get())) return *count;
  return static_cast<std::size_t>(
      std::count_if(state_->members.begin(), state_->members.end(),
                    [](const auto& member) { return !native::has_exited(*member); }));
}

void ProcessScope::remove_after_end(std::filesystem::path dir) {
  const std::lock_guard lock(state_->mutex);
  state_->trees.push_back(std::move(dir));
}

std::vector<std::filesystem::path> ProcessScope::end_and_remove_trees() noexcept {
  end_all();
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

std::size_t end_unclaimed_processes(std::span<ProcessScope* const> scopes) noexcept {
  try {
    std::vector<native::ScopeHold*> holds;
    std::vector<std::unique_lock<std::mutex>> locks;
    for (ProcessScope* scope : scopes) {
      locks.emplace_back(scope->state_->mutex);
      holds.push_back(scope->state_->hold.get());
    }
    return native::end_unclaimed(holds);
  } catch (...) {
    return 0;
  }
}

std::shared_ptr<native::Process> ProcessScope::start(ProcessScope* scope, const ProcessSpec& spec,
                                                     const native::Stdio& stdio, bool own_job) {
  if (scope == nullptr) return native::start(spec, stdio, nullptr, own_job);
  State& state = *scope->state_;
  const std::lock_guard lock(state.mutex);
  if (state.ended) throw OsError("the check was stopped before the child could start");
  auto process = native::start(spec, stdio, state.hold.get(), own_job);
  state.members.push_back(process);
  return process;
}

// ---- run to completion ----

ProcessOutput run_to_completion(const ProcessSpec& spec,
                                const std::optional<std::string>& stdin_bytes,
                                ProcessScope* scope) {
  native::Pipe input = native::make_pipe();
  native::Pipe out = native::make_pipe();
  native::Pipe err = native::make_pipe();
  const auto process = ProcessScope::start(
      scope, spec, {input.read.get(), out.write.get(), err.write.get()}, /*own_job=*/false);
  input.read.reset();
  out.write.reset();
  err.write.reset();

  ProcessOutput output;
  try {
    native::drain(*process, &input.write,
                  stdin_bytes ? std::string_view(*stdin_bytes) : std::string_view(), out.read,
                  output.out, err.read, output.err,
                  scope != nullptr ? scope->state_->wake.get() : nullptr);
  } catch (const native::Woken& woken) {
    // A child that had ended by itself before the scope was ended left its output held open
    // by something it started.
    std::optional<ExitStatus> ended_before;
    try {
      if (scope != nullptr && scope->had_ended_before_end(*process)) {
        ended_before = native::wait(*process, true);
      }
    } catch (const OsError&) {
      // Not known then.
    }
    native::kill_tree(*process);
    try {
      native::wait(*process, true);
    } catch (const OsError&) {
      // The stop is the one to report.
    }
    std::string what = woken.what();
    if (ended_before) {
      what += "; the child itself had ended (" + ended_before->describe() +
              ") and something it started still held its output open";
    }
    throw StoppedRun(what, std::make_shared<const ByteBuffer>(std::move(output.out)),
                     std::make_shared<const ByteBuffer>(std::move(output.err)), ended_before);
  } catch (...) {
    native::kill_tree(*process);
    try {
      native::wait(*process, true);
    } catch (const OsError&) {
      // The drain's failure is the one to report.
    }
    throw;
  }
  output.status = *native::wait(*process, true);
  return output;
}

namespace native {

void throw_woken() {
  throw Woken("the check was stopped while its child's output was still being read");
}

}  // namespace native

// ---- pipes ----

ReadPipe::ReadPipe(native::Handle handle)
    : handle_(std::make_unique<native::Handle>(std::move(handle))) {}
ReadPipe::ReadPipe(ReadPipe&&) noexcept = default;
ReadPipe& ReadPipe::operator=(ReadPipe&&) noexcept = default;
ReadPipe::~ReadPipe() = default;

std::size_t ReadPipe::read_some(std::span<char> buffer) {
  return native::read_some(*handle_, buffer);
}

// ---- direct launches ----

namespace {

// A drain on a thread of its own, shared by the thread and the child's handle, so that
// either may go first.
struct BackgroundDrain {
  native::Handle out;
  native::Handle err;
  ByteBuffer out_bytes;
  ByteBuffer err_bytes;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
};

}  // namespace

struct Child::State {
  std::shared_ptr<native::Process> process;
  std::shared_ptr<const native::Handle> wake;  // the scope's; null without one
  bool reaped = false;
  std::optional<native::Handle> out;
  std::optional<native::Handle> err;
  std::shared_ptr<BackgroundDrain> background;
};

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

Child Child::spawn(const ProcessSpec& spec, ProcessScope* scope) {
  native::Pipe out = native::make_pipe();
  native::Pipe err = native::make_pipe();
  auto state = std::make_unique<State>();
  state->process =
      ProcessScope::start(scope, spec, {native::Handle::kNone, out.write.get(), err.write.get()},
                          /*own_job=*/true);
  if (scope != nullptr) state->wake = scope->state_->wake;
  state->out = std::move(out.read);
  state->err = std::move(err.read);
  return Child(std::move(state));
}

namespace {

std::optional<ReadPipe> take(std::optional<native::Handle>& pipe) {
  if (!pipe) return std::nullopt;
  ReadPipe taken(std::move(*pipe));
  pipe.reset();
  return taken;
}

}  // namespace

std::optional<ReadPipe> Child::take_stdout() {
  return take(state_->out);
}

std::optional<ReadPipe> Child::take_stderr() {
  return take(state_->err);
}

std::optional<ExitStatus> Child::try_wait() {
  if (state_->reaped) throw OsError("the child has already been waited for");
  auto status = native::wait(*state_->process, false);
  if (status) state_->reaped = true;
  return status;
}

ExitStatus Child::wait() {
  if (state_->reaped) throw OsError("the child has already been waited for");
  const ExitStatus status = *native::wait(*state_->process, true);
  state_->reaped = true;
  return status;
}

void Child::terminate() noexcept {
  if (!state_->reaped) native::kill_tree(*state_->process);
}

void Child::drain_in_background(bool with_stdout) {
  if (state_->background) throw OsError("the child's output is drained already");
  auto drain = std::make_shared<BackgroundDrain>();
  if (state_->err) drain->err = std::move(*state_->err);
  if (with_stdout && state_->out) drain->out = std::move(*state_->out);
  try {
    // Detached: a receiver its check leaves running is still drained after the check, and
    // the thread lets go of the shared state when it ends.
    std::thread([drain, process = state_->process, wake = state_->wake] {
      try {
        native::drain(*process, nullptr, {}, drain->out, drain->out_bytes, drain->err,
                      drain->err_bytes, wake.get());
      } catch (...) {
        drain->failure = std::current_exception();
      }
      {
        const std::lock_guard lock(drain->mutex);
        drain->finished = true;
      }
      drain->finished_changed.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    if (drain->err.valid()) state_->err = std::move(drain->err);
    if (drain->out.valid()) state_->out = std::move(drain->out);
    throw OsError(std::string("could not start a thread to drain the child: ") + error.what());
  }
  state_->err.reset();
  if (with_stdout) state_->out.reset();
  state_->background = std::move(drain);
}

ProcessOutput Child::wait_with_output() {
  ProcessOutput output;
  if (const std::shared_ptr<BackgroundDrain> drain = std::exchange(state_->background, nullptr)) {
    std::unique_lock lock(drain->mutex);
    drain->finished_changed.wait(lock, [&drain] { return drain->finished; });
    if (drain->failure) std::rethrow_exception(drain->failure);
    output.out = std::move(drain->out_bytes);
    output.err = std::move(drain->err_bytes);
  }
  native::Handle no_out;
  native::Handle no_err;
  // Whatever is still held; nothing when the background drain had both.
  native::drain(*state_->process, nullptr, {}, state_->out ? *state_->out : no_out, output.out,
                state_->err ? *state_->err : no_err, output.err, state_->wake.get());
  state_->out.reset();
  state_->err.reset();
  output.status = wait();
  return output;
}

}  // namespace nerb::platform
