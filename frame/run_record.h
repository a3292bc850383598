// One run of the tool as its check's transcript records it: started when made, ended once,
// whichever way it ends. Without a transcript it records nothing, so that a launch never has
// to ask.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/process.h"
#include "report/transcript.h"

namespace nerb::frame {

class RunRecord {
 public:
  // Starts `run` in `transcript` (null: nothing is recorded).
  RunRecord(report::Transcript* transcript, report::ProgramRun run);
  RunRecord(RunRecord&& other) noexcept;
  RunRecord& operator=(RunRecord&&) = delete;
  RunRecord(const RunRecord&) = delete;
  RunRecord& operator=(const RunRecord&) = delete;

  // Whether an end can still be recorded: there is a transcript and no end was.
  bool open() const { return transcript_ != nullptr && !ended_; }
  // The run's number as the reports give it ([1] first); 0 when nothing is recorded.
  std::size_t number() const { return transcript_ != nullptr ? index_ + 1 : 0; }

  // Who the run's process is, as soon as it has started.
  void launched(const platform::ProcessIdentity& process);

  // The ends; each records only the first end.
  // `ended_at`: when the run really ended, when known.
  void exited(const platform::ExitStatus& status, report::SharedBytes out, report::SharedBytes err,
              std::optional<std::chrono::steady_clock::time_point> ended_at = std::nullopt);
  // A run its scope's end or the output bound stopped (output.stopped()), with what it had
  // written by then.
  void stopped(platform::ProcessOutput output);
  void launch_failed(const std::string& error);
  // A background run the check saw end, or ended itself (`by_check`); `ended_at` when known.
  // True when this was the end recorded, so that what goes with it can follow.
  bool ended(const platform::ExitStatus& status, bool by_check,
             std::optional<std::chrono::steady_clock::time_point> ended_at);
  // A background run still running when its check ended, with what had been read of it.
  void still_running(report::SharedBytes out_so_far);

  // What goes with an end of a background run: what the check read, what the suite drained.
  void partial_output(report::SharedBytes out_so_far);
  void read_by_suite(report::SharedBytes out, report::SharedBytes err);

 private:
  // Takes the one end: false when there is no transcript or an end was recorded already.
  bool take_end();

  report::Transcript* transcript_;
  std::size_t index_ = 0;
  bool ended_ = false;
};

}  // namespace nerb::frame
