// The record a check keeps of the programs it ran, in order: what was started (command line,
// environment changes, standard input), how each run ended and what it wrote. The harness
// binds one to each check's thread (check_context.h) and hands it to the reporters; it knows
// nothing of the programs themselves.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "report/expectation.h"
#include "report/folder_listing.h"
#include "report/observation.h"
#include "report/text_difference.h"
#include "report/text_source.h"
#include "report/timing_margin.h"

namespace nerb::report {

// Captured bytes, shared with whoever captured them: a transcript never copies an output.
using SharedBytes = std::shared_ptr<const platform::ByteBuffer>;

enum class RunKind {
  to_completion,  // run to its end, outcome judged by the check
  cleanup,        // run to its end, outcome ignored
  background,     // started and watched by the check while other runs go on
};

enum class RunEnd {
  in_flight,      // not ended yet
  exited,         // ended; `status` says how
  launch_error,   // could not be started or waited for; `error` says why
  still_running,  // a background run still running when the check ended
  stopped,        // stopped by the suite while running; `stopped_how` says what stopped it
};

// "run", "cleanup", "background"; "in_flight", "exited", "launch_error", "still_running",
// "stopped": the names the JSON report gives them.
std::string_view run_kind_name(RunKind kind);
std::string_view run_end_name(RunEnd end);

struct ProgramRun {
  RunKind kind = RunKind::to_completion;
  std::vector<std::string> argv;  // the program first
  std::vector<platform::EnvVar> set_vars;
  std::vector<std::string> removed_vars;
  // What the run was given on standard input; null: nothing given (an empty input for a run
  // to completion, the suite's own input for a background run).
  std::shared_ptr<const std::string> input;
  std::chrono::steady_clock::time_point started{};
  // Who its process was, told as it started; unset when it never started or was not told.
  std::optional<platform::ProcessIdentity> process;
  // When the run really ended, as far as the suite can tell (the end of its output or the
  // wait that saw it end); unset while in flight.
  std::optional<std::chrono::steady_clock::time_point> ended_at;

  RunEnd end = RunEnd::in_flight;
  platform::ExitStatus status{};
  std::string error;
  bool stopped_by_check = false;         // a background run the check ended itself
  bool ended_by_harness = false;         // in flight when the check was cut short
  std::chrono::nanoseconds duration{0};  // from start to end (or to the check's end)
  SharedBytes out;                       // null: not captured
  SharedBytes err;                       // null: not captured
  bool output_partial = false;           // what was read before the check ended, not to the end
  // Streams the check never read, drained by the suite so that the run could not block.
  bool out_read_by_suite = false;
  bool err_read_by_suite = false;
  std::string stopped_how;  // for a stopped run: "by the time limit", "by an interrupt", ...
  // A run stopped while its output was being read whose program had already ended by itself,
  // and how: something it started still held its output open.
  std::optional<platform::ExitStatus> ended_before;
  // When that end came, as the exit watch saw it; unset when it did not or was not seen.
  std::optional<std::chrono::steady_clock::time_point> ended_before_at;
};

// A moment in a check that is not the start or end of a run, for the timeline of a failed
// check: "settle ended, perch p2ptest not there", "receiver's output arrived".
struct TimelineEvent {
  std::chrono::steady_clock::time_point at{};
  std::string what;
};

// One check's transcript; safe to use from the check's thread and the harness's at once.
class Transcript {
 public:
  // Adds a run that starts now; returns its index for the calls below.
  std::size_t start(ProgramRun run);
  // Who the run's process is, once it has started.
  void launched(std::size_t index, platform::ProcessIdentity process);
  // `ended_at`, when known, is when the run really ended (earlier than now).
  void exited(std::size_t index, platform::ExitStatus status, SharedBytes out, SharedBytes err,
              std::optional<std::chrono::steady_clock::time_point> ended_at = std::nullopt);
  void launch_failed(std::size_t index, std::string error);
  // A run stopped while its output was still being read, with what it had written by then
  // and how its program had ended by itself before that, if it had; `at_output_bound`: an
  // output passed what the suite keeps, not the check's end, stopped it.
  // `ended_before_at`: when the program's own end came, where the exit watch saw it.
  void stopped(std::size_t index, std::string error, SharedBytes out, SharedBytes err,
               std::optional<platform::ExitStatus> ended_before, bool at_output_bound = false,
               std::optional<std::chrono::steady_clock::time_point> ended_before_at = {});
  // A background run: the check ended it (`stopped`) or saw its end; `ended_at`, when known,
  // is when it really ended (earlier than now).
  void ended(std::size_t index, platform::ExitStatus status, bool stopped,
             std::optional<std::chrono::steady_clock::time_point> ended_at = std::nullopt);
  // What the suite drained of a run's streams that the check did not read; null: not drained.
  void read_by_suite(std::size_t index, SharedBytes out, SharedBytes err);
  // A background run still running when the check ended, and what had been read of it.
  void still_running(std::size_t index, SharedBytes out_so_far);
  // What the check read of a background run's output before it ended, when no more comes.
  void partial_output(std::size_t index, SharedBytes out_so_far);
  // Marks every run in flight as ended by the harness; `how` ("by the time limit") is what a
  // run stopped from then on says stopped it.
  void cut_short(std::string how = {});
  // Where offsets are counted from: the check's start.
  void set_origin(std::chrono::steady_clock::time_point origin);
  std::chrono::steady_clock::time_point origin() const;
  // What a failed assertion looked for and in which text, one for each that failed.
  void add_expectation(Expectation expectation);
  std::vector<Expectation> expectations() const;
  // The words of the facts added (add_observation) that explain a failure, one plain
  // sentence each, shown right under the message: "the tool exited 0; expected 1".
  std::vector<std::string> observed() const;
  // What the tool must do for the assertion the check is at, in one sentence of the suite's
  // own; the latest one given stands.
  void set_contract(std::string sentence);
  std::string contract() const;
  // A moment the check watched, for the timeline of a failure.
  void add_event(TimelineEvent event);
  std::vector<TimelineEvent> events() const;
  // A typed fact the suite observed, kept as data, with its words (observation_text.h) added
  // to the timeline and to what was observed where its kind has them.
  void add_observation(Observation observation);
  std::vector<Observation> observations() const;
  // Where a whole text the check compared first differs from the tool's, beside the failure.
  void add_difference(TextDifference difference);
  std::vector<TextDifference> differences() const;
  // A file or folder the check wrote itself, so that a listing can tell it from the tool's.
  void add_fixture(FixtureWrite fixture);
  std::vector<FixtureWrite> fixtures() const;
  // What a sandbox home held when the check failed, taken before it was removed.
  void add_sandbox_listing(FolderListing listing);
  std::vector<FolderListing> sandbox_listings() const;
  // A note about the check shown after its runs (a kept folder, a leftover process).
  void add_note(std::string note);
  // The sandbox home kept for the user to look into (--keep-sandbox), noted as such.
  void add_kept_home(std::string path);
  std::optional<std::string> kept_home() const;
  // How close the tool came to a fixed time the check holds it to, for the reports.
  void add_margin(TimingMargin margin);

  std::vector<ProgramRun> runs() const;  // a snapshot; outputs stay shared
  std::vector<std::string> notes() const;
  std::vector<TimingMargin> margins() const;
  // The first run to completion still in flight, else the last background run in flight.
  std::optional<ProgramRun> in_flight() const;
  // When the run in flight the longest started; unset when none is in flight.
  std::optional<std::chrono::steady_clock::time_point> oldest_in_flight_start() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ProgramRun> runs_;
  std::vector<std::string> notes_;
  std::optional<std::string> kept_home_;
  std::vector<Expectation> expectations_;
  std::vector<std::string> observed_;
  std::vector<TimelineEvent> events_;
  std::vector<Observation> observations_;
  std::string contract_;
  std::vector<TextDifference> differences_;
  std::vector<FixtureWrite> fixtures_;
  std::vector<FolderListing> sandbox_listings_;
  std::string cut_short_how_;
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
  std::vector<TimingMargin> margins_;
};

}  // namespace nerb::report
