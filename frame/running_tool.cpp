#include "frame/running_tool.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "frame/failure.h"

namespace nerb::frame {

namespace {

// Reads the buffer through `read` once it is known to have kept everything; bare form when
// it has not or cannot be read, beside what was kept of the output of `run` and what the
// receiver had written by then.
template <typename Read>
auto read_whole_capture(const CaptureBuffer& buffer, std::size_t run, Read read) {
  try {
    if (buffer.passed_bound()) {
      report::Observation passed;
      passed.kind = report::ObservationKind::output_bound_passed;
      passed.run = run;
      passed.stream = StreamName::standard_output;
      passed.kept = buffer.size();
      passed.written = passed.kept + buffer.left_out();
      observed(std::move(passed));
      fail_bare("the receiver's " + platform::passed_bound_text("standard output", buffer.bound()));
    }
    return read(buffer);
  } catch (const std::system_error& error) {
    fail_bare(std::string("could not lock the capture buffer: ") + error.what());
  }
}

}  // namespace

std::string OutputLines::snapshot_or_fail() const {
  return read_whole_capture(*buffer_, run_,
                            [](const CaptureBuffer& buffer) { return buffer.snapshot(); });
}

DecodedText OutputLines::text_or_fail() const {
  auto bytes = std::make_shared<const platform::ByteBuffer>(snapshot_or_fail());
  const TextSource source{run_, StreamName::standard_output, 0, bytes->size()};
  return DecodedText(std::move(bytes), source);
}

std::size_t OutputLines::size_or_fail() const {
  return read_whole_capture(*buffer_, run_,
                            [](const CaptureBuffer& buffer) { return buffer.size(); });
}

void OutputLines::watch_growth_past(std::size_t size) const {
  try {
    buffer_->watch_growth_past(size);
  } catch (const std::system_error& error) {
    fail_bare(std::string("could not lock the capture buffer: ") + error.what());
  }
}

std::optional<std::chrono::steady_clock::time_point> OutputLines::grew_at() const {
  try {
    return buffer_->grew_at();
  } catch (const std::system_error& error) {
    fail_bare(std::string("could not lock the capture buffer: ") + error.what());
  }
}

void OutputLines::join() noexcept {
  feed_->wait_for_end();
}

RunningTool direct_launch_or_fail(const ToolLaunch& launch, std::string_view message,
                                  ReceiverStdout stdout_use) {
  RunRecord record(launch.transcript(), program_run(launch, report::RunKind::background));
  try {
    std::shared_ptr<CaptureBuffer> lines;
    std::shared_ptr<LineFeed> line_feed;
    if (stdout_use == ReceiverStdout::as_lines) {
      lines = std::make_shared<CaptureBuffer>(
          launch.scope() != nullptr ? launch.scope()->output_bound() : 0);
      line_feed = std::make_shared<LineFeed>(lines);
    }
    platform::Child child = platform::Child::spawn(launch.spec(), launch.scope());
    record.launched(child.identity());
    try {
      // One thread for all of it: standard error, standard output (kept whole or cut into
      // lines) and, where the platform gives it as a handle, the exit.
      if (line_feed) {
        child.drain_in_background(line_feed);
      } else {
        child.drain_in_background(true);
      }
    } catch (const platform::OsError&) {
      child.terminate();  // it could fill a pipe nobody reads
      throw;
    }
    return RunningTool(std::move(child), std::move(record), std::move(lines), std::move(line_feed));
  } catch (const platform::ResourceShortage&) {
    throw;  // the machine's limit, not the tool's doing: the run waits and tries again
  } catch (const platform::OsError& error) {
    record.launch_failed(error.what());
    fail_launch(message, error.what());
  }
}

RunningTool::RunningTool(RunningTool&& other) noexcept
    : child_(std::move(other.child_)),
      record_(std::move(other.record_)),
      drains_stdout_(other.drains_stdout_),
      captured_lines_(std::move(other.captured_lines_)),
      line_feed_(std::move(other.line_feed_)),
      lines_(std::move(other.lines_)) {}

namespace {

// How long a receiver that has ended gets for its output to come to its end before the
// record is made without what the suite drained of it: something it started may hold it.
constexpr std::chrono::milliseconds kDrainSettle{200};

// Kept whole, with what it says of a bound passed.
report::SharedBytes shared_bytes(platform::ByteBuffer&& bytes) {
  return std::make_shared<const platform::ByteBuffer>(std::move(bytes));
}

}  // namespace

void RunningTool::record_end(const ToolStatus& status, bool stopped) noexcept {
  if (!record_.open()) return;
  try {
    std::optional<platform::DrainedOutput> drained = child_.drained(kDrainSettle);
    // The exit watch sees the receiver end as it does, sooner than a check that polls; the
    // drain, the end of its output, when the watch could not be had.
    std::optional<std::chrono::steady_clock::time_point> ended_at = child_.exited_at();
    if (!ended_at && drained) ended_at = drained->ended_at;
    if (!record_.ended(status, stopped, ended_at)) return;
    if (lines_) record_.partial_output(shared_bytes(lines_->snapshot_bytes()));
    if (drained) {
      record_.read_by_suite(drains_stdout_ ? shared_bytes(std::move(drained->out)) : nullptr,
                            shared_bytes(std::move(drained->err)));
    }
  } catch (...) {
    // The record is best effort.
  }
}

RunningTool::~RunningTool() {
  if (!record_.open()) return;
  try {
    if (const auto status = child_.try_wait()) {
      record_end(*status, false);
      return;
    }
    report::SharedBytes so_far;
    if (lines_) so_far = shared_bytes(lines_->snapshot_bytes());
    record_.still_running(std::move(so_far));
  } catch (...) {
    // The record is best effort; the receiver is left as it is either way.
  }
}

std::optional<OutputLines> RunningTool::read_stdout_lines() {
  if (!line_feed_ || lines_) return std::nullopt;
  lines_ = captured_lines_;
  return OutputLines(captured_lines_, line_feed_, record_.number());
}

std::optional<ToolStatus> RunningTool::try_wait_or_fail(std::string_view message) {
  try {
    std::optional<ToolStatus> status = child_.try_wait();
    if (status) record_end(*status, false);
    return status;
  } catch (const platform::OsError& error) {
    fail_plain(std::string(message) + ": " + error.what());
  }
}

void RunningTool::stop() noexcept {
  child_.terminate();
  try {
    record_end(child_.wait(), true);
  } catch (...) {
    // Ending the receiver is best effort.
  }
}

CapturedResult RunningTool::wait_with_output_or_fail(std::string_view message) {
  try {
    // A receiver that ended before the check came to wait for it ended then, not now: when
    // the exit watch saw it, else when its output ended.
    const auto output_ended = child_.drain_ended_at();
    platform::ProcessOutput output = child_.wait_with_output();
    if (output.stopped()) {
      const std::string why = output.stop_reason;
      record_.stopped(std::move(output));
      fail_launch(message, why);
    }
    CapturedResult result = captured_result(output.status.code, std::move(output.out),
                                            std::move(output.err), record_.number());
    record_.exited(output.status, result.stdout_bytes, result.stderr_bytes,
                   output.exited_at ? output.exited_at : output_ended);
    return result;
  } catch (const platform::OsError& error) {
    record_.launch_failed(error.what());
    fail_launch(message, error.what());
  }
}

}  // namespace nerb::frame
