// A tool started by a direct launch and watched by its check: a background receiver. Its
// standard input is the suite's own; its outputs are pipes that the check reads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frame/captured_result.h"
#include "frame/line_capture.h"
#include "frame/run_record.h"
#include "frame/tool_launch.h"
#include "platform/process.h"

namespace nerb::frame {

// How a background receiver ended: success() and describe() ("exit code: 1", ...).
using ToolStatus = platform::ExitStatus;

// The receiver's standard output cut into whole lines, while the receiver runs, by the
// thread that drains it.
class OutputLines {
 public:
  // Everything captured so far; bare form when the buffer cannot be read or the receiver
  // wrote more than the suite keeps.
  std::string snapshot_or_fail() const;
  // The same as a text that knows it is the receiver's standard output, as far as read.
  DecodedText text_or_fail() const;
  // The size of that snapshot, without taking it; bare form likewise.
  std::size_t size_or_fail() const;
  // Waits until the whole output is in: call only once the receiver has ended.
  void join() noexcept;
  // When the output first grew past `size` bytes, from the call on, as its drain saw it;
  // bare form when the buffer cannot be read.
  void watch_growth_past(std::size_t size) const;
  std::optional<std::chrono::steady_clock::time_point> grew_at() const;

 private:
  friend class RunningTool;
  OutputLines(std::shared_ptr<CaptureBuffer> buffer, std::shared_ptr<const LineFeed> feed,
              std::size_t run)
      : buffer_(std::move(buffer)), feed_(std::move(feed)), run_(run) {}
  std::shared_ptr<CaptureBuffer> buffer_;
  std::shared_ptr<const LineFeed> feed_;
  std::size_t run_;  // the receiver's run in the transcript; 0: none recorded
};

// What the check does with a receiver's standard output. Either way, whatever the check
// does not read is read as it comes and kept, so that the receiver never blocks on a full
// pipe (its standard error always so): output the checks do not judge must never decide them.
enum class ReceiverStdout {
  collected,  // kept whole for wait_with_output_or_fail
  as_lines,   // cut into lines as it comes, for read_stdout_lines
};

class RunningTool {
 public:
  // Ending the check releases the handle without stopping the receiver; the transcript then
  // notes whether it still ran and what the check had read of it.
  RunningTool(RunningTool&& other) noexcept;
  RunningTool& operator=(RunningTool&&) = delete;
  ~RunningTool();

  // Standard output line by line, as the suite has read it from the start; nullopt when it is
  // not there to read (collected, or handed out already).
  std::optional<OutputLines> read_stdout_lines();
  // Never blocks: nullopt while the receiver runs. Plain form "`message`: <error>".
  std::optional<ToolStatus> try_wait_or_fail(std::string_view message);
  // Ends the receiver and waits for it, best effort.
  void stop() noexcept;
  // When the receiver exited, as the exit watch saw it; nullopt while it runs or unwatched.
  std::optional<std::chrono::steady_clock::time_point> exited_at() const {
    return child_.exited_at();
  }
  // Reads both outputs to their end and waits; launch-failure form with `message` on error.
  CapturedResult wait_with_output_or_fail(std::string_view message);

 private:
  friend RunningTool direct_launch_or_fail(const ToolLaunch& launch, std::string_view message,
                                           ReceiverStdout stdout_use);
  RunningTool(platform::Child child, RunRecord record, std::shared_ptr<CaptureBuffer> lines,
              std::shared_ptr<LineFeed> line_feed)
      : child_(std::move(child)),
        record_(std::move(record)),
        drains_stdout_(line_feed == nullptr),
        captured_lines_(std::move(lines)),
        line_feed_(std::move(line_feed)) {}
  // Records the receiver's end once, with what the check read of its output and what the
  // suite drained of the rest.
  void record_end(const ToolStatus& status, bool stopped) noexcept;
  platform::Child child_;
  RunRecord record_;
  bool drains_stdout_;  // the suite drains standard output too, for wait_with_output_or_fail
  // As lines: what the drain captures, and how; handed out once by read_stdout_lines().
  std::shared_ptr<CaptureBuffer> captured_lines_;
  std::shared_ptr<LineFeed> line_feed_;
  std::shared_ptr<CaptureBuffer> lines_;  // once handed out: what the check reads
};

// Starts the tool directly with the launch's program, variables and arguments; fails in
// the launch-failure form with `message` (also when its outputs cannot be drained).
RunningTool direct_launch_or_fail(const ToolLaunch& launch, std::string_view message,
                                  ReceiverStdout stdout_use = ReceiverStdout::collected);

}  // namespace nerb::frame
