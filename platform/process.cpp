// Runs to completion and read pipes, over the primitives of spawn.h and pipes.h.
#include "platform/process.h"

#include <utility>

#include "platform/exit_watch.h"
#include "platform/scope_state.h"

namespace nerb::platform {

// ---- run to completion ----

ProcessOutput run_to_completion(const ProcessSpec& spec,
                                const std::optional<std::string>& stdin_bytes, ProcessScope* scope,
                                const std::function<void(const ProcessIdentity&)>& started) {
  const std::shared_ptr<const native::Wake> wake = wake_for_run(scope);
  native::Pipe input = native::make_pipe();
  native::Pipe out = native::make_pipe();
  native::Pipe err = native::make_pipe();
  const auto process = start_in_scope(
      scope, spec, {input.read.get(), out.write.get(), err.write.get()}, /*own_job=*/false);
  input.read.reset();
  out.write.reset();
  err.write.reset();
  const native::ExitWatch exit_watch = native::ExitWatch::start(process);
  if (started) {
    try {
      started(native::identity_of(*process));
    } catch (...) {
      // Who it was goes unrecorded; the run goes on.
    }
  }

  ProcessOutput output;
  if (scope != nullptr) {
    output.out.set_bound(scope->output_bound());
    output.err.set_bound(scope->output_bound());
  }
  try {
    const native::Feed feed{input.write,
                            stdin_bytes ? std::string_view(*stdin_bytes) : std::string_view()};
    native::drain(&feed, {out.read, output.out, "standard output"},
                  {err.read, output.err, "standard error"}, wake.get(), &exit_watch);
  } catch (const native::BoundPassed& passed) {
    native::kill_tree(*process);
    try {
      native::wait(*process, true);
    } catch (const OsError&) {
      // The bound is the one to report.
    }
    output.end = RunEnd::passed_output_bound;
    output.stop_reason = passed.what();
    return output;
  } catch (const native::Woken& woken) {
    // A child that had ended by itself before the scope was ended left its output held open
    // by something it started.
    try {
      if (scope != nullptr && scope->state().had_ended_before_end(*process)) {
        output.ended_before = native::wait(*process, true);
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
    output.end = RunEnd::stopped_by_scope;
    output.stop_reason = woken.what();
    if (output.ended_before) {
      output.stop_reason += "; the child itself had ended (" + output.ended_before->describe() +
                            ") and something it started still held its output open";
      output.exited_at = seen_exit(exit_watch);
    }
    return output;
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
  output.exited_at = seen_exit(exit_watch);
  return output;
}

// ---- pipes ----

ReadPipe::ReadPipe(native::Handle handle, std::shared_ptr<const native::Wake> wake)
    : handle_(std::make_unique<native::Handle>(std::move(handle))), wake_(std::move(wake)) {}
ReadPipe::ReadPipe(ReadPipe&&) noexcept = default;
ReadPipe& ReadPipe::operator=(ReadPipe&&) noexcept = default;
ReadPipe::~ReadPipe() = default;

std::size_t ReadPipe::read_some(std::span<char> buffer) {
  return native::read_some(*handle_, buffer, wake_.get());
}

}  // namespace nerb::platform
