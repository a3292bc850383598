/*
 * Records what a check's programs did, along with the check's own facts and notes, under one
 * mutex, and hands it all back as copies. start() appends a run and returns its index, which stays
 * valid because runs are only appended; later calls find the run by it, and at() throws for an
 * index past the end. exited, stopped and launch_failed set a run's end whatever it was, while
 * ended and still_running look at the recorded end first. cut_short and set_origin leave state
 * that later calls read: the reason a stopped run gives, and the origin that observation words are
 * made with.
 */
#include "report/transcript.h"

#include "platform/stopped_time.h"
#include "report/observation_text.h"
#include "report/stream_excerpt.h"

namespace nerb::report {
namespace {

// What a transcript keeps of a stream: no more than any report shows of it, so that what
// the tool wrote is held only while its check needs it.
SharedBytes kept(SharedBytes bytes) {
  // Null stays null, because the text report tells a stream that was not captured from an empty
  // one. A stream within the limit keeps sharing its buffer; a longer one is replaced by a new
  // buffer of its head and tail, so this reference no longer holds the full bytes.
  if (!bytes || bytes->total() <= kReportedOfAStream) return bytes;
  return std::make_shared<const platform::ByteBuffer>(bytes->head_and_tail(kReportedOfAStream));
}

using Clock = std::chrono::steady_clock;

}  // namespace

std::string_view run_kind_name(RunKind kind) {
  switch (kind) {
    case RunKind::cleanup:
      return "cleanup";
    case RunKind::background:
      return "background";
    case RunKind::to_completion:
      break;
  }
  return "run";
}

std::string_view run_end_name(RunEnd end) {
  switch (end) {
    case RunEnd::exited:
      return "exited";
    case RunEnd::launch_error:
      return "launch_error";
    case RunEnd::still_running:
      return "still_running";
    case RunEnd::stopped:
      return "stopped";
    case RunEnd::in_flight:
      break;
  }
  return "in_flight";
}

// The start time is set here, over anything the caller put in, and before the lock, so that
// waiting for another thread does not shorten the run.
std::size_t Transcript::start(ProgramRun run) {
  run.started = Clock::now();
  const std::lock_guard lock(mutex_);
  runs_.push_back(std::move(run));
  return runs_.size() - 1;
}

void Transcript::launched(std::size_t index, platform::ProcessIdentity process) {
  const std::lock_guard lock(mutex_);
  runs_.at(index).process = process;
}

// Both streams are taken as complete, so a partial mark left by an earlier partial_output is
// cleared along with the bytes it described.
void Transcript::exited(std::size_t index, platform::ExitStatus status, SharedBytes out,
                        SharedBytes err, std::optional<Clock::time_point> ended_at) {
  const std::lock_guard lock(mutex_);
  ProgramRun& run = runs_.at(index);
  run.end = RunEnd::exited;
  run.status = status;
  run.out = kept(std::move(out));
  run.err = kept(std::move(err));
  run.output_partial = false;
  const Clock::time_point now = Clock::now();
  // A reported end counts only if it lies from the start up to, but not including, now; otherwise
  // now is used. For a run started at 10.0 s and recorded at 12.0 s, an end of 11.5 s is kept,
  // while 9.8 s or no value gives 12.0 s. The duration below therefore never starts from an end
  // before the start.
  run.ended_at = ended_at && *ended_at < now && *ended_at >= run.started ? *ended_at : now;
  run.duration = platform::running_between(run.started, *run.ended_at);
}

// Leaves `out` and `err` as they are: run_end_text words a launch_error as a launch failure only
// when both are null.
void Transcript::launch_failed(std::size_t index, std::string error) {
  const std::lock_guard lock(mutex_);
  ProgramRun& run = runs_.at(index);
  run.end = RunEnd::launch_error;
  run.error = std::move(error);
  run.ended_at = Clock::now();
  run.duration = platform::running_between(run.started, *run.ended_at);
}

void Transcript::stopped(std::size_t index, std::string error, SharedBytes out, SharedBytes err,
                         std::optional<platform::ExitStatus> ended_before, bool at_output_bound,
                         std::optional<Clock::time_point> ended_before_at) {
  const std::lock_guard lock(mutex_);
  ProgramRun& run = runs_.at(index);
  run.end = RunEnd::stopped;
  // The output bound wins over any reason from cut_short, since it stopped this run whatever
  // happened to the check. The general wording is the fallback when cut_short was not called or
  // gave no reason.
  if (at_output_bound) {
    run.stopped_how = "at its output bound";
  } else {
    run.stopped_how = cut_short_how_.empty() ? "when its check was ended" : cut_short_how_;
  }
  run.error = std::move(error);
  run.out = kept(std::move(out));
  run.err = kept(std::move(err));
  run.output_partial = true;
  run.ended_before = ended_before;
  // This is when the suite stopped the run, even if the program had ended by itself earlier; that
  // earlier end goes into `ended_before` and `ended_before_at`.
  run.ended_at = Clock::now();
  // A time for the program's own end needs its exit status too and must lie between the run's
  // start and the stop. One outside that range is dropped rather than moved to the nearest limit,
  // so the field stays unset.
  if (ended_before && ended_before_at && *ended_before_at >= run.started &&
      *ended_before_at <= *run.ended_at) {
    run.ended_before_at = ended_before_at;
  }
  run.duration = platform::running_between(run.started, *run.ended_at);
}

void Transcript::ended(std::size_t index, platform::ExitStatus status, bool stopped,
                       std::optional<Clock::time_point> ended_at) {
  const std::lock_guard lock(mutex_);
  ProgramRun& run = runs_.at(index);
  // The first recorded exit stands, with its status and times, so a later report of the same end
  // changes nothing. Other ends are replaced: a run marked still_running can still become exited
  // here. The streams are not touched.
  if (run.end == RunEnd::exited) return;
  run.end = RunEnd::exited;
  run.status = status;
  run.stopped_by_check = stopped;
  const Clock::time_point now = Clock::now();
  run.ended_at = ended_at && *ended_at < now && *ended_at >= run.started ? *ended_at : now;
  run.duration = platform::running_between(run.started, *run.ended_at);
}

// Each stream is judged alone and filled only while it is null, so bytes already recorded are not
// replaced by drained ones. The flag is set only for a stream stored here, and the report words
// that stream differently.
void Transcript::read_by_suite(std::size_t index, SharedBytes out, SharedBytes err) {
  const std::lock_guard lock(mutex_);
  ProgramRun& run = runs_.at(index);
  if (out && !run.out) {
    run.out = kept(std::move(out));
    run.out_read_by_suite = true;
  }
  if (err && !run.err) {
    run.err = kept(std::move(err));
    run.err_read_by_suite = true;
  }
}

void Transcript::still_running(std::size_t index, SharedBytes out_so_far) {
  const std::lock_guard lock(mutex_);
  ProgramRun& run = runs_.at(index);
  // Only a run with no recorded end is marked, so calling this for a run that has already exited
  // or been stopped is harmless to its record.
  if (run.end != RunEnd::in_flight) return;
  run.end = RunEnd::still_running;
  // The duration runs up to this call, but `ended_at` stays unset because no end was seen; the
  // timeline text then shows only the start.
  run.duration = platform::running_between(run.started, Clock::now());
  // A null argument keeps what partial_output may have stored before.
  if (out_so_far) {
    run.out = kept(std::move(out_so_far));
    run.output_partial = true;
  }
}

void Transcript::partial_output(std::size_t index, SharedBytes out_so_far) {
  const std::lock_guard lock(mutex_);
  ProgramRun& run = runs_.at(index);
  // Output already stored wins, so a late partial read cannot replace a fuller capture.
  if (run.out) return;
  run.out = kept(std::move(out_so_far));
  run.output_partial = true;
}

// Must come before stopped() for the reason to reach that run: after cut_short("by the time
// limit"), a run stopped reads "stopped by the suite by the time limit: ...". Runs already ended,
// and runs started after this call, are not marked. A second call replaces the reason, even with
// an empty one.
void Transcript::cut_short(std::string how) {
  const std::lock_guard lock(mutex_);
  cut_short_how_ = std::move(how);
  for (ProgramRun& run : runs_) {
    if (run.end == RunEnd::in_flight) run.ended_by_harness = true;
  }
}

// Set this before adding observations: their words are made as they are added and are not made
// again when the origin changes.
void Transcript::set_origin(Clock::time_point origin) {
  const std::lock_guard lock(mutex_);
  origin_ = origin;
}

Clock::time_point Transcript::origin() const {
  const std::lock_guard lock(mutex_);
  return origin_;
}

std::vector<std::string> Transcript::observed() const {
  std::lock_guard lock(mutex_);
  return observed_;
}

void Transcript::set_contract(std::string sentence) {
  const std::lock_guard lock(mutex_);
  contract_ = std::move(sentence);
}

std::string Transcript::contract() const {
  const std::lock_guard lock(mutex_);
  return contract_;
}

// Events stay in the order they were added; their times are not compared, so a reader who needs
// time order must sort them.
void Transcript::add_event(TimelineEvent event) {
  const std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<TimelineEvent> Transcript::events() const {
  const std::lock_guard lock(mutex_);
  return events_;
}

// The lists are filled directly because mutex_ is not recursive, and calling add_event here would
// lock it a second time. The words are made before the observation is moved into its list.
// Timeline words are dropped when the observation has no time, but its observed words are still
// kept.
void Transcript::add_observation(Observation observation) {
  const std::lock_guard lock(mutex_);
  ObservationWords words = observation_words(observation, origin_);
  if (words.timeline && observation.at)
    events_.push_back({*observation.at, std::move(*words.timeline)});
  if (words.observed) observed_.push_back(std::move(*words.observed));
  observations_.push_back(std::move(observation));
}

std::vector<Observation> Transcript::observations() const {
  const std::lock_guard lock(mutex_);
  return observations_;
}

void Transcript::add_expectation(Expectation expectation) {
  const std::lock_guard lock(mutex_);
  expectations_.push_back(std::move(expectation));
}

std::vector<Expectation> Transcript::expectations() const {
  const std::lock_guard lock(mutex_);
  return expectations_;
}

void Transcript::add_difference(TextDifference difference) {
  const std::lock_guard lock(mutex_);
  differences_.push_back(std::move(difference));
}

std::vector<TextDifference> Transcript::differences() const {
  const std::lock_guard lock(mutex_);
  return differences_;
}

void Transcript::add_fixture(FixtureWrite fixture) {
  const std::lock_guard lock(mutex_);
  fixtures_.push_back(std::move(fixture));
}

std::vector<FixtureWrite> Transcript::fixtures() const {
  const std::lock_guard lock(mutex_);
  return fixtures_;
}

void Transcript::add_sandbox_listing(FolderListing listing) {
  const std::lock_guard lock(mutex_);
  sandbox_listings_.push_back(std::move(listing));
}

std::vector<FolderListing> Transcript::sandbox_listings() const {
  const std::lock_guard lock(mutex_);
  return sandbox_listings_;
}

void Transcript::add_note(std::string note) {
  const std::lock_guard lock(mutex_);
  notes_.push_back(std::move(note));
}

void Transcript::add_kept_home(std::string path) {
  const std::lock_guard lock(mutex_);
  // The note is built before the path is moved away. With two kept homes both notes remain, while
  // kept_home() returns the later path.
  notes_.push_back("sandbox home kept: " + path);
  kept_home_ = std::move(path);
}

std::optional<std::string> Transcript::kept_home() const {
  const std::lock_guard lock(mutex_);
  return kept_home_;
}

std::vector<ProgramRun> Transcript::runs() const {
  const std::lock_guard lock(mutex_);
  return runs_;
}

void Transcript::add_margin(TimingMargin margin) {
  const std::lock_guard lock(mutex_);
  margins_.push_back(std::move(margin));
}

std::vector<TimingMargin> Transcript::margins() const {
  const std::lock_guard lock(mutex_);
  return margins_;
}

std::vector<std::string> Transcript::notes() const {
  const std::lock_guard lock(mutex_);
  return notes_;
}

// A clean-up run counts as one run to completion here, since only background runs are passed over.
// With background runs A and B and a run C in flight, C is returned; without C it is B, the later
// one.
std::optional<ProgramRun> Transcript::in_flight() const {
  const std::lock_guard lock(mutex_);
  const ProgramRun* background = nullptr;
  for (const ProgramRun& run : runs_) {
    if (run.end != RunEnd::in_flight) continue;
    if (run.kind != RunKind::background) return run;
    background = &run;
  }
  if (background != nullptr) return *background;
  return std::nullopt;
}

std::optional<std::chrono::steady_clock::time_point> Transcript::oldest_in_flight_start() const {
  const std::lock_guard lock(mutex_);
  std::optional<std::chrono::steady_clock::time_point> oldest;
  for (const ProgramRun& run : runs_) {
    // The times are compared instead of taking the first run in flight, because start() reads the
    // clock before it locks: two threads can append their runs in the opposite order to their
    // start times.
    if (run.end == RunEnd::in_flight && (!oldest || run.started < *oldest)) oldest = run.started;
  }
  return oldest;
}

}  // namespace nerb::report
