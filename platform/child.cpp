// Direct launches: children their owner keeps and watches.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/background_threads.h"
#include "platform/exit_signal.h"
#include "platform/exit_watch.h"
#include "platform/pipes.h"
#include "platform/process.h"
#include "platform/scope_state.h"

namespace nerb::platform {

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
  std::chrono::steady_clock::time_point finished_at{};  // when the streams came to their end
};

}  // namespace

struct Child::State {
  std::shared_ptr<native::Process> process;
  std::shared_ptr<const native::Wake> wake;  // raised by the scope's end; null without one
  std::size_t output_bound = 0;              // the scope's
  // The scope it joined (null: none), which outlives the handle: it tells whether the child
  // had ended by itself before the scope was ended.
  ProcessScope* scope = nullptr;
  bool reaped = false;
  std::optional<native::Handle> out;
  std::optional<native::Handle> err;
  std::shared_ptr<BackgroundDrain> background;
  native::ExitWatch exit_watch;
};

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

Child Child::spawn(const ProcessSpec& spec, ProcessScope* scope) {
  std::shared_ptr<const native::Wake> wake = wake_for_run(scope);
  native::Pipe out = native::make_pipe();
  native::Pipe err = native::make_pipe();
  auto state = std::make_unique<State>();
  state->process =
      start_in_scope(scope, spec, {native::Handle::kNone, out.write.get(), err.write.get()},
                     /*own_job=*/true);
  if (scope != nullptr) {
    state->wake = std::move(wake);
    state->output_bound = scope->output_bound();
    state->scope = scope;
  }
  state->out = std::move(out.read);
  state->err = std::move(err.read);
  state->exit_watch = native::ExitWatch::start(state->process);
  return Child(std::move(state));
}

namespace {

std::optional<ReadPipe> take(std::optional<native::Handle>& pipe,
                             std::shared_ptr<const native::Wake> wake) {
  if (!pipe) return std::nullopt;
  ReadPipe taken(std::move(*pipe), std::move(wake));
  pipe.reset();
  return taken;
}

}  // namespace

std::optional<ReadPipe> Child::take_stdout() {
  return take(state_->out, state_->wake);
}

std::optional<ReadPipe> Child::take_stderr() {
  return take(state_->err, state_->wake);
}

ProcessIdentity Child::identity() const {
  return native::identity_of(*state_->process);
}

std::optional<ExitStatus> Child::try_wait() {
  if (state_->reaped) throw OsError("the child has already been waited for");
  auto status = native::wait(*state_->process, false);
  if (status) {
    state_->reaped = true;
    state_->exit_watch.stamp();  // unless a drain saw it first
  }
  return status;
}

ExitStatus Child::wait() {
  if (state_->reaped) throw OsError("the child has already been waited for");
  const ExitStatus status = *native::wait(*state_->process, true);
  state_->reaped = true;
  state_->exit_watch.stamp();
  return status;
}

void Child::terminate() noexcept {
  if (!state_->reaped) native::kill_tree(*state_->process);
}

void Child::drain_in_background(bool with_stdout) {
  start_drain(with_stdout, nullptr);
}

void Child::drain_in_background(std::shared_ptr<OutputFeed> stdout_feed) {
  start_drain(true, std::move(stdout_feed));
}

void Child::start_drain(bool with_stdout, std::shared_ptr<OutputFeed> stdout_feed) {
  if (state_->background) throw OsError("the child's output is drained already");
  if (stdout_feed && !state_->out) throw OsError("the child's standard output was taken already");
  auto drain = std::make_shared<BackgroundDrain>();
  drain->out_bytes.set_bound(stdout_feed ? 0 : state_->output_bound);
  drain->err_bytes.set_bound(state_->output_bound);
  if (state_->err) drain->err = std::move(*state_->err);
  if (with_stdout && state_->out) drain->out = std::move(*state_->out);
  try {
    // Detached: a receiver its check leaves running is still drained after the check, and
    // the thread lets go of the shared state when it ends; its mark lets the process wait
    // for it before it exits. It holds the child too, which stays unreaped (its group id its
    // own) while its output is read and until its exit is seen.
    start_background_thread([drain, feed = stdout_feed, process = state_->process,
                             wake = state_->wake, exit = state_->exit_watch]() mutable {
      try {
        native::drain(nullptr, {drain->out, drain->out_bytes, "standard output", feed.get()},
                      {drain->err, drain->err_bytes, "standard error"}, wake.get(), &exit);
      } catch (const native::BoundPassed&) {
        // More than is kept: a child left to write on would only be read to be dropped.
        native::kill_tree(*process);
        drain->failure = std::current_exception();
      } catch (...) {
        drain->failure = std::current_exception();
      }
      feed.reset();  // told its end by the drain; nothing more comes
      {
        const std::lock_guard lock(drain->mutex);
        drain->finished = true;
        drain->finished_at = std::chrono::steady_clock::now();
      }
      drain->finished_changed.notify_all();
      drain.reset();
      // Streams that ended before the child did (it closed them, or the drain was stopped):
      // the exit is still waited for here, as the thread that would otherwise watch it did.
      if (const native::Handle* signal = exit.signal(); signal != nullptr && !exit.stamped()) {
        if (native::exit_signalled(*signal, true)) exit.stamp();
      }
    });
  } catch (const std::system_error& error) {
    if (drain->err.valid()) state_->err = std::move(drain->err);
    if (drain->out.valid()) state_->out = std::move(drain->out);
    const std::string what =
        std::string("could not start a thread to drain the child: ") + error.what();
    if (const auto resource = shortage_of(error.code())) throw ResourceShortage(*resource, what);
    throw OsError(what);
  }
  state_->err.reset();
  if (with_stdout) state_->out.reset();
  state_->background = std::move(drain);
}

std::optional<DrainedOutput> Child::drained(std::chrono::milliseconds within) const {
  const std::shared_ptr<BackgroundDrain>& drain = state_->background;
  if (!drain) return std::nullopt;
  std::unique_lock lock(drain->mutex);
  if (!drain->finished_changed.wait_for(lock, within, [&drain] { return drain->finished; })) {
    return std::nullopt;
  }
  return DrainedOutput{drain->out_bytes.clone(), drain->err_bytes.clone(), drain->finished_at};
}

std::optional<std::chrono::steady_clock::time_point> Child::drain_ended_at() const {
  const std::shared_ptr<BackgroundDrain>& drain = state_->background;
  if (!drain) return std::nullopt;
  const std::lock_guard lock(drain->mutex);
  if (!drain->finished) return std::nullopt;
  return drain->finished_at;
}

std::optional<std::chrono::steady_clock::time_point> Child::exited_at() const {
  const native::ExitWatch& watch = state_->exit_watch;
  // With no drain to wait on it, the signal is looked at when asked.
  if (const native::Handle* signal = watch.signal(); signal != nullptr && !state_->background &&
                                                     !watch.stamped() &&
                                                     native::exit_signalled(*signal, false)) {
    watch.stamp();
  }
  return watch.exited_at();
}

void Child::stopped_by_scope(const OsError& woken, ProcessOutput& output) {
  output.end = RunEnd::stopped_by_scope;
  output.stop_reason = woken.what();
  // A child that had ended by itself before its scope was ended left its output held open by
  // something it started: how and when it ended goes with the stop.
  try {
    if (state_->scope != nullptr && state_->scope->state().had_ended_before_end(*state_->process)) {
      output.ended_before = native::wait(*state_->process, false);
    }
  } catch (const OsError&) {
    // Not known then.
  }
  if (!output.ended_before) return;
  // Said as a run to completion says it.
  output.stop_reason += "; the child itself had ended (" + output.ended_before->describe() +
                        ") and something it started still held its output open";
  output.exited_at = seen_exit(state_->exit_watch);
}

void Child::reap_quietly() noexcept {
  if (state_->reaped) return;
  try {
    wait();
  } catch (const OsError&) {
    // What stopped the run is the one to report.
  }
}

ProcessOutput Child::wait_with_output() {
  ProcessOutput output;
  output.out.set_bound(state_->output_bound);
  output.err.set_bound(state_->output_bound);
  if (const std::shared_ptr<BackgroundDrain> drain = std::exchange(state_->background, nullptr)) {
    std::unique_lock lock(drain->mutex);
    drain->finished_changed.wait(lock, [&drain] { return drain->finished; });
    output.out = std::move(drain->out_bytes);
    output.err = std::move(drain->err_bytes);
    if (drain->failure) {
      try {
        std::rethrow_exception(drain->failure);
      } catch (const native::Woken& woken) {
        // Stopped by its scope: what had been read by then goes with the stop.
        stopped_by_scope(woken, output);
        return output;
      } catch (const native::BoundPassed& passed) {
        reap_quietly();
        output.end = RunEnd::passed_output_bound;
        output.stop_reason = passed.what();
        return output;
      }
    }
  }
  native::Handle no_out;
  native::Handle no_err;
  // Whatever is still held; nothing when the background drain had both.
  try {
    native::drain(nullptr, {state_->out ? *state_->out : no_out, output.out, "standard output"},
                  {state_->err ? *state_->err : no_err, output.err, "standard error"},
                  state_->wake.get(), &state_->exit_watch);
  } catch (const native::Woken& woken) {
    stopped_by_scope(woken, output);
    return output;
  } catch (const native::BoundPassed& passed) {
    terminate();
    reap_quietly();
    output.end = RunEnd::passed_output_bound;
    output.stop_reason = passed.what();
    return output;
  }
  state_->out.reset();
  state_->err.reset();
  output.status = wait();
  output.exited_at = seen_exit(state_->exit_watch);
  return output;
}

}  // namespace nerb::platform
