// What the run loop tells the report writers, and a fan-out to several of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interrupt.h"
#include "platform/os_error.h"
#include "report/failure_kind.h"
#include "report/in_flight_text.h"
#include "report/repeat_tally.h"
#include "report/transcript.h"

namespace nerb::report {

enum class Outcome { passed, failed };

// An immutable text shared by whoever keeps it: a failure message may carry a long captured
// output, and several reporters hold on to it.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}

  std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  operator std::string_view() const { return view(); }
  bool empty() const { return view().empty(); }

  friend bool operator==(const SharedText& text, std::string_view other) {
    return text.view() == other;
  }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) {
    return out << text.view();
  }

 private:
  std::shared_ptr<const std::string> text_;
};

struct CheckResult {
  std::string_view name;
  std::size_t position = 0;  // place among the selected checks, in table order
  Outcome outcome = Outcome::passed;
  std::chrono::nanoseconds duration{0};
  // The failure message; empty when passed. The run loop hands a check's own message whole,
  // and none for a time-out or an interrupt: Telling (below) makes those from the facts and
  // shortens a long one.
  SharedText message;
  FailureKind failure_kind = FailureKind::assertion;  // when failed
  // What the run loop saw when the time limit passed; null unless it did.
  std::shared_ptr<const TimeLimitPassed> time_limit{};
  // The programs the check ran; null when the run loop kept none.
  std::shared_ptr<const Transcript> transcript{};
  // With --repeat: what the check's runs add up to (then no transcript); null otherwise.
  std::shared_ptr<const RepeatTally> repeats{};
  // Every line break in the message is the suite's own, and every byte of the tool's in it is
  // shown visibly already: the text reports then show its lines as they are, rather than
  // marked as continuation lines that may hold what the tool wrote.
  bool message_lines_own = false;
  std::string_view group{};  // the check's group; empty: none
};

// A check running longer than the slow-note threshold.
struct SlowNote {
  std::string_view name;
  std::chrono::nanoseconds running_for{0};
  std::vector<std::string> in_flight;  // the arguments of the run in flight, empty when none
};

// One run of the selection among several (--repeat), when it has ended.
struct RepetitionTotals {
  std::size_t number = 0;  // counted from 1
  std::size_t of = 0;      // the repetitions asked for
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::chrono::nanoseconds duration{0};
};

// A run of a check's transcript as a leftover names it: "[1] setup testid".
struct RunRef {
  std::size_t number = 0;         // its place in the transcript, counted from 1
  std::vector<std::string> args;  // its arguments after the program
};

// How a process left running was tied to the run of its check it came from.
enum class LeftFrom {
  the_run,        // it is the run's own process
  descent,        // its chain of parents leads to the run's process
  process_group,  // it is in the process group the run's process leads
  not_told,       // neither: it left the group and lost its parents
};

// "the_run", "descent", "process_group", "not_told": the names the JSON report gives them.
std::string_view left_from_name(LeftFrom from);

// One process left running, as far as the platform could name it.
struct LeftProcess {
  std::int64_t pid = 0;
  std::string command_line;  // empty when unknown
  std::string executable;    // the program it runs; empty when unknown
  // Whether that program is another than the one its command line names (it rewrote it).
  bool executable_differs = false;
  LeftFrom from = LeftFrom::not_told;
  // The run it came from; when that was not told, every run it may have come from (those of
  // its check that had started before it did), none when not even that is known.
  std::vector<RunRef> runs;
  bool ended = true;  // gone once the harness ended it
};

// "[1] setup testid".
std::string run_label(const RunRef& run);

// Processes a check left running when the run ended, which the harness then stopped. An
// empty `check`: processes the run caused that no check could be told to own.
struct Leftover {
  std::string_view check;
  std::size_t count = 0;
  std::size_t not_ended = 0;             // of `count`, still running after they were ended
  std::vector<LeftProcess> processes{};  // where the platform can list them
  // Named by the platform but not kept: what a report lists is bounded (cleanup_notes).
  std::size_t not_listed = 0;
};

// A folder a check made that was still there after the run, when every process was ended.
struct LeftFolder {
  std::string_view check;
  std::string path;  // UTF-8
};

// The interrupt that ended a run early, as the reports show it.
struct RunInterrupt {
  platform::Interrupt kind = platform::Interrupt::interrupt;
  std::string name;  // the platform's name for it: "SIGINT", "Ctrl-C", ...
};

// A selected check that never started, with the group the reports file it under.
struct NotRun {
  std::string_view name;
  std::string_view group{};
};

// A run ended because a check could not get a thread or process, a descriptor or memory even
// with no other check running: a limit of the machine or of the user, not the tool's doing.
struct RunShortage {
  platform::Resource resource = platform::Resource::processes;
  std::string check;   // the check that could not go on
  std::string detail;  // the call that failed, as the platform tells it
};

struct RunTotals {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t filtered_out = 0;
  std::chrono::nanoseconds duration{0};
  std::vector<Leftover> leftovers;         // in table order
  std::vector<LeftFolder> left_folders{};  // in table order
  // Set when an interrupt ended the run early.
  std::optional<RunInterrupt> interrupt{};
  std::vector<std::string_view> cut_short{};  // running when it came, in table order
  std::size_t not_started = 0;
  // With --fail-fast, once a check failed: that check, and the checks that did not start
  // because of it, in table order.
  std::optional<std::string_view> fail_fast_after{};
  std::vector<NotRun> not_run{};
  // Set when a shortage ended the run early (every check begun was waited for).
  std::optional<RunShortage> shortage{};
};

// Whether processes left running fail the run: --fail-on-leftovers, and a check left some.
bool leftovers_fail_run(const RunTotals& totals, bool fail_on_leftovers);

// Whether the run as a whole passed: no check failed, neither an interrupt nor a shortage
// ended it, and no leftovers fail it. The reports' last lines and the exit status all take
// it from here.
bool run_passed(const RunTotals& totals, bool fail_on_leftovers);

// "stopped after native_setup failed (--fail-fast): 3 checks not run: a, b, c".
std::string fail_fast_summary(const RunTotals& totals);

// "threads or processes", "file descriptors", "memory".
std::string_view resource_name(platform::Resource resource);

// "the suite could not get file descriptors for check x even with no other check running
// (could not create a pipe: ...): a limit of the machine or of the user running the suite,
// not a fault of the tool; 3 checks not run".
std::string shortage_summary(const RunTotals& totals);

// "by SIGINT: cut short a, b; 3 checks not started" for a run an interrupt ended early.
std::string interrupt_summary(const RunTotals& totals);

// What the closing lines say of the strict profile when a run left it out
// (ReportSettings::strict_left_out): "strict profile not run: 17 more checks with --strict".
std::string strict_profile_note(std::size_t left_out);

// What the reporters say about the run besides the checks; all optional.
struct ReportSettings {
  std::string tool_path;     // the program under test; empty: no header
  std::string tool_source;   // where its path came from: "fixed at build time", "--tool"
  std::string version;       // the suite's version
  bool show_output = false;  // transcripts of passed checks too
  // The command that reruns the failed checks, without them and without --exact; empty: none.
  std::string rerun_command;
  // A test runner's name for the test (Bazel's TEST_TARGET), when the run's paths are the
  // runner's own: the hint then reruns each failed check through the runner instead.
  std::string rerun_target{};
  bool status_line = false;  // a status line redrawn in place (a terminal only)
  // The strict profile's checks, when it was not asked for: the closing lines say so.
  std::size_t strict_left_out = 0;
  bool fail_on_leftovers = false;  // processes left running fail the run
};

// One line each, without a line end, for what the run had to clean up after the checks:
// "ended 2 process(es) left running by a", "could not remove folder /tmp/x left by b", and
// the processes named one a line below their note ("  pid 4242: sleep 300, in the process
// group of [1] setup testid; ended"). Every report format shows them.
// At most kListedLeftProcesses processes are named under a note, then how many more there were;
// a command line is shown visibly and bounded (tool_text.h).
std::vector<std::string> cleanup_notes(const RunTotals& totals);
inline constexpr std::size_t kListedLeftProcesses = 16;
std::string left_process_line(const LeftProcess& process);

// Receives the events of one run, all on the thread that drives the run.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void run_started(std::size_t check_count, std::size_t filtered_out) = 0;
  virtual void check_started(std::string_view name) = 0;
  // Called in the order in which checks finish.
  virtual void check_finished(const CheckResult& result) = 0;
  virtual void run_finished(const RunTotals& totals) = 0;
  // A check still running past the slow-note threshold; at most once a check (a run).
  virtual void check_slow(const SlowNote&) {}
  // With --repeat, after each run of the selection; its checks are told of once, at the end.
  virtual void repetition_finished(const RepetitionTotals&) {}
};

// Hands every event to each reporter in the order they were added.
class ReporterList : public Reporter {
 public:
  void add(Reporter& reporter) { reporters_.push_back(&reporter); }

  void run_started(std::size_t check_count, std::size_t filtered_out) override;
  void check_started(std::string_view name) override;
  void check_finished(const CheckResult& result) override;
  void run_finished(const RunTotals& totals) override;
  void check_slow(const SlowNote& note) override;
  void repetition_finished(const RepetitionTotals& totals) override;

 private:
  std::vector<Reporter*> reporters_;
};

// Hands every event on to `next`, a finished check with its message as the reports show it:
// a time-out's or an interrupt's made from its facts, a long one shortened (stream_excerpt.h).
class Telling final : public Reporter {
 public:
  explicit Telling(Reporter& next) : next_(next) {}

  void run_started(std::size_t check_count, std::size_t filtered_out) override {
    next_.run_started(check_count, filtered_out);
  }
  void check_started(std::string_view name) override { next_.check_started(name); }
  void check_finished(const CheckResult& result) override;
  void run_finished(const RunTotals& totals) override { next_.run_finished(totals); }
  void check_slow(const SlowNote& note) override { next_.check_slow(note); }
  void repetition_finished(const RepetitionTotals& totals) override {
    next_.repetition_finished(totals);
  }

 private:
  Reporter& next_;
};

}  // namespace nerb::report
