#include "harness/run_loop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "harness/check_context.h"
#include "harness/left_processes.h"
#include "harness/place_release.h"
#include "harness/stop_facts.h"
#include "platform/background_threads.h"
#include "platform/interrupt.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/sized_thread.h"
#include "platform/stopped_time.h"
#include "report/in_flight_text.h"

namespace nerb::harness {
namespace {

// Time limits, slow notes and durations count the time the checks could run, not Ctrl-Z's.
using Clock = platform::RunningClock;

// How long a check cut short gets to wind down before it is reported, so that its transcript
// holds what the runs it was in wrote.
constexpr std::chrono::seconds kWindDownGrace{2};

// How often a check that ran short of a thread, a process, a descriptor or memory with no
// other check running is tried again, and how long the system gets before each try to let
// go of what the checks before it held (their readers of output end as their children do).
constexpr int kTriesAlone = 3;
// A check's thread runs the check itself: the frame, the reports of its failure, a listing
// of its home. Ample for that, and a small part of what a default stack reserves.
constexpr std::size_t kCheckStack = 2 * 1024 * 1024;
constexpr std::chrono::milliseconds kPauseBeforeTryAlone{200};

enum class RunState {
  waiting,    // not started
  running,    // its thread runs and its outcome is not out
  cut_short,  // reported failed (time limit or interrupt); its thread still winds down
  done,       // its thread is joined and its outcome is out
};

// One selected check and everything the run keeps for it until the run is over. Only the
// driving thread touches it, except `scope`, which is safe to end from any thread, and
// `leftover`, set by the check's own thread before it posts its news.
struct CheckRun {
  const CheckEntry* entry = nullptr;
  std::size_t position = 0;
  platform::ProcessScope scope;
  platform::SizedThread thread;
  RunState state = RunState::waiting;
  Clock::time_point started;
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<report::Transcript> transcript = std::make_shared<report::Transcript>();
  bool noted_slow = false;
  bool holds_place = false;   // counts against --test-threads (place_release.h)
  report::Leftover leftover;  // what was left running when it ended (its last try)
  bool begun = false;         // it was started at least once: its scope has something to end
  bool shared = false;        // another check's thread ran at some time during this try
  int short_alone = 0;        // tries alone that ran short of what the machine gives
};

// A check that could not get a thread, a process, a descriptor or memory.
struct Shortage {
  platform::Resource resource = platform::Resource::processes;
  std::string detail;
};

// The shortage that an exception a check ended with stands for, if any: the typed one of
// the platform, memory that ran out, or a thread the standard library could not start.
std::optional<Shortage> shortage_in(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const platform::ResourceShortage& shortage) {
    return Shortage{shortage.resource(), shortage.what()};
  } catch (const std::bad_alloc&) {
    return Shortage{platform::Resource::memory, "out of memory"};
  } catch (const std::system_error& error) {
    if (const auto resource = platform::shortage_of(error.code())) {
      return Shortage{*resource, error.what()};
    }
  } catch (...) {
  }
  return std::nullopt;
}

// What a check's thread hands the driver when the check has ended.
struct Finished {
  CheckRun* run = nullptr;
  report::Outcome outcome = report::Outcome::failed;
  std::string message;
  report::FailureKind kind = report::FailureKind::exception;
  std::chrono::nanoseconds duration{0};
  bool lines_own = false;            // report::CheckResult::message_lines_own
  std::optional<Shortage> shortage;  // set instead of an outcome: the check is tried again
};

class RunLoop {
 public:
  RunLoop(std::span<const CheckEntry* const> checks, const RunSettings& settings,
          report::Reporter& reporter, InterruptGate& gate)
      : settings_(settings), reporter_(reporter), gate_(gate) {
    for (std::size_t i = 0; i < checks.size(); ++i) {
      auto run = std::make_unique<CheckRun>();
      run->scope.keep_at_most(settings.output_bound);
      run->entry = checks[i];
      run->position = i;
      runs_.push_back(std::move(run));
    }
    finished_.reserve(runs_.size());  // each run posts its news once
  }

  report::RunTotals run(std::size_t filtered_out) {
    const Clock::time_point run_started = Clock::now();
    totals_.filtered_out = filtered_out;
    // Until the report is out: a second interrupt still ends the checks' processes, and
    // Ctrl-Z stops them with the suite (one the checks' processes send is not the user's).
    const InterruptGate::Attachment attached = gate_.attach(
        {[this](platform::Interrupt) { note_interrupt(); }, [this] { end_all_processes(); },
         [this](bool stopping) {
           for (const auto& run : runs_) run->scope.hold_for_job_stop(stopping);
         },
         [this](std::int64_t sender) {
           return std::any_of(runs_.begin(), runs_.end(), [sender](const auto& run) {
             return run->scope.holds_process(sender);
           });
         }});
    reporter_.run_started(runs_.size(), filtered_out);
    // One that came before this run (between repetitions) lets no check start.
    if (const auto kind = gate_.first()) cut_short_running(*kind);

    try {
      for (;;) {
        start_while_room();
        // After an interrupt the threads already started are still waited for, so that each
        // check unwinds and removes its sandbox home.
        const bool none_left = next_ == runs_.size() && retry_.empty();
        if (unjoined_ == 0 && (none_left || totals_.interrupt || totals_.shortage || stopped())) {
          break;
        }
        Events events = wait_for_events();
        for (Finished& finished : events.finished) on_finished(std::move(finished));
        if (events.interrupt && !totals_.interrupt) cut_short_running(*events.interrupt);
        cut_short_overdue();
        next_watch_ = watch_waiting_checks();
      }
      totals_.not_started =
          static_cast<std::size_t>(std::count_if(runs_.begin(), runs_.end(), [](const auto& run) {
            return run->state == RunState::waiting;
          }));
      if (stopped()) {
        for (const auto& run : runs_) {
          if (run->state == RunState::waiting) {
            totals_.not_run.push_back(report::NotRun{run->entry->name, run->entry->group});
          }
        }
      }
      end_leftovers();
    } catch (...) {
      abandon();
      throw;
    }
    totals_.duration = Clock::now() - run_started;
    reporter_.run_finished(totals_);
    return totals_;
  }

 private:
  // Checks that ran short are tried again first, once there is room: at most as many run as
  // were running when the last shortage came, a place more for each check that ends well.
  void start_while_room() {
    while (!totals_.interrupt && !totals_.shortage && !stopped() &&
           running_ < std::min(std::max(settings_.max_parallel, 1u), room_)) {
      CheckRun* next = nullptr;
      if (!retry_.empty()) {
        next = retry_.front();
        retry_.pop_front();
        if (unjoined_ == 0) std::this_thread::sleep_for(kPauseBeforeTryAlone);
      } else if (next_ < runs_.size()) {
        next = runs_[next_++].get();
      } else {
        break;
      }
      start(*next);
    }
  }

  // With --fail-fast, once a check has failed: no further check starts.
  bool stopped() const { return totals_.fail_fast_after.has_value(); }

  void start(CheckRun& run) {
    run.state = RunState::running;
    // Told of once, however many tries the machine's limits make it take.
    if (!run.begun) reporter_.check_started(run.entry->name);
    run.begun = true;
    run.started = Clock::now();
    // Whether this try and those running now share the machine's limits.
    run.shared = unjoined_ > 0;
    for (const auto& other : runs_) {
      if (other->thread.joinable()) other->shared = true;
    }
    if (settings_.time_limit.count() > 0) run.deadline = run.started + settings_.time_limit;
    run.holds_place = true;
    ++running_;
    if (const auto watch = first_watch(run.started)) {
      next_watch_ = std::min(next_watch_.value_or(Clock::time_point::max()), *watch);
    }
    try {
      run.thread = platform::SizedThread(kCheckStack, [this, &run] { run_on_thread(run); });
    } catch (const std::system_error& e) {
      const std::string what = std::string("could not start a thread for the check: ") + e.what();
      if (const auto resource = platform::shortage_of(e.code())) {
        ran_short(run, Shortage{*resource, what});
        return;
      }
      report(run, report::Outcome::failed, what, {}, report::FailureKind::exception);
      run.state = RunState::done;
      return;
    }
    ++unjoined_;
    // Every check gets the same limit, so deadlines come in the order the checks start.
    if (run.deadline) by_deadline_.push_back(&run);
  }

  // When a check started at `started` is first due a look: its slow note, or sooner where it
  // may give up its place.
  std::optional<Clock::time_point> first_watch(Clock::time_point started) const {
    if (settings_.may_step_aside) return earliest_place_release(started, settings_.slow_note);
    if (settings_.slow_note.count() > 0) return started + settings_.slow_note;
    return std::nullopt;
  }

  // The body of a check's thread.
  void run_on_thread(CheckRun& run) {
    Finished finished;
    finished.run = &run;
    try {
      const CheckContext context{settings_.tool_path, &run.scope, run.transcript.get(),
                                 settings_.keep_on_failure};
      const CheckContextBinding binding(context);
      run.entry->run();
      finished.outcome = report::Outcome::passed;
    } catch (CheckFailure& failure) {
      finished.kind = failure.kind();
      finished.message = failure.take_message();
      finished.lines_own = failure.lines_own();
    } catch (...) {
      finished.shortage = shortage_in(std::current_exception());
      if (!finished.shortage) describe_unexpected(finished);
    }
    finished.duration = Clock::now() - run.started;
    // Ended and collected before the next check can start and want the process slots.
    try {
      run.leftover = end_after_check(run.scope, *run.transcript, run.entry->name);
    } catch (...) {
      run.scope.end_all();  // out of memory to name them: ended all the same
    }
    {
      // Room for every run's news was made at the start: the post cannot fail.
      const std::lock_guard lock(mutex_);
      finished_.push_back(std::move(finished));
    }
    news_.notify_one();
  }

  // The message of a check that threw something unexpected, from within the handler that
  // caught it; left empty when there is no memory to make it, rather than end the thread.
  static void describe_unexpected(Finished& finished) noexcept {
    try {
      try {
        throw;
      } catch (const std::exception& e) {
        finished.message = "check threw an unexpected exception: ";
        finished.message += e.what();
      } catch (...) {
        finished.message = "check threw an unexpected exception of unknown type";
      }
    } catch (...) {
      finished.message.clear();
    }
  }

  // When the driving thread cannot go on (no memory for the report): every check's processes
  // are ended, its thread joined once it has unwound and removed its home, and the folders
  // removed again, so that nothing outlives the run however it ends.
  void abandon() noexcept {
    for (const auto& run : runs_) run->scope.end_all();
    for (const auto& run : runs_) {
      if (run->thread.joinable()) run->thread.join();
    }
    for (const auto& run : runs_) run->scope.remove_trees();
  }

  // On the watcher's thread, once the gate holds the interrupt: wakes the driving thread,
  // which reads it from the gate. Taking the lock keeps the wake from falling between its
  // look at the gate and its wait.
  void note_interrupt() {
    { const std::lock_guard lock(mutex_); }
    news_.notify_one();
  }

  // On the watcher's thread before the process ends at a second interrupt, when no check
  // unwinds any more to remove its home. The runs are fixed while the run lives.
  void end_all_processes() noexcept {
    for (const auto& run : runs_) run->scope.end_and_remove_trees();
  }

  struct Events {
    std::vector<Finished> finished;
    std::optional<platform::Interrupt> interrupt;
  };

  // Blocks until a check has finished, an interrupt has come that was not acted on yet, or
  // the nearest deadline has passed.
  Events wait_for_events() {
    std::unique_lock lock(mutex_);
    const auto any_news = [this] {
      return !finished_.empty() || (!totals_.interrupt && gate_.first());
    };
    std::optional<Clock::time_point> deadline = nearest_deadline();
    if (next_watch_ && (!deadline || *next_watch_ < *deadline)) deadline = next_watch_;
    if (deadline) {
      news_.wait_until(lock, *deadline, any_news);
    } else {
      news_.wait(lock, any_news);
    }
    Events events;
    events.finished.assign(std::make_move_iterator(finished_.begin()),
                           std::make_move_iterator(finished_.end()));
    finished_.clear();
    events.interrupt = gate_.first();
    return events;
  }

  std::optional<Clock::time_point> nearest_deadline() {
    while (!by_deadline_.empty() && by_deadline_.front()->state != RunState::running) {
      by_deadline_.pop_front();
    }
    if (by_deadline_.empty()) return std::nullopt;
    return by_deadline_.front()->deadline;
  }

  // Notes slow checks, frees the places of those waiting on the tool; when the next is due.
  std::optional<Clock::time_point> watch_waiting_checks() {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    const auto due = [&next, now](Clock::time_point at) {
      if (at > now && (!next || at < *next)) next = at;
      return at <= now;
    };
    for (const auto& run : runs_) {
      if (run->state != RunState::running) continue;
      if (settings_.may_step_aside && run->holds_place &&
          due(place_release_at(*run->transcript, run->started, settings_.slow_note, now))) {
        release_place(*run);
      }
      if (settings_.slow_note.count() <= 0 || run->noted_slow) continue;
      if (!due(run->started + settings_.slow_note)) continue;
      run->noted_slow = true;
      report::SlowNote note{run->entry->name, now - run->started, {}};
      if (const auto in_flight = run->transcript->in_flight()) note.in_flight = in_flight->argv;
      reporter_.check_slow(note);
    }
    return next;
  }

  void release_place(CheckRun& run) { running_ -= std::exchange(run.holds_place, false) ? 1 : 0; }

  void on_finished(Finished finished) {
    CheckRun& run = *finished.run;
    run.thread.join();
    --unjoined_;
    if (finished.shortage && run.state == RunState::running) {
      ran_short(run, std::move(*finished.shortage));
      return;
    }
    // A check already cut short keeps the outcome it was given then.
    if (run.state == RunState::running) {
      report(run, finished.outcome, std::move(finished.message), finished.duration, finished.kind,
             nullptr, finished.lines_own);
      if (room_ < settings_.max_parallel) ++room_;
    }
    run.state = RunState::done;
  }

  // A check that could not get what it needed waits, with a fresh transcript, until a
  // running one ends, and is tried again: the machine's limit is no fault of the tool. One
  // that runs short with nothing else running, after a pause and a few tries, ends the run.
  void ran_short(CheckRun& run, Shortage shortage) {
    release_place(run);
    std::erase(by_deadline_, &run);
    if (!run.shared && ++run.short_alone >= kTriesAlone) {
      totals_.shortage = report::RunShortage{shortage.resource, std::string(run.entry->name),
                                             std::move(shortage.detail)};
      run.state = RunState::waiting;
      return;
    }
    room_ = std::max(1u, running_);
    run.state = RunState::waiting;
    run.deadline.reset();
    run.noted_slow = false;
    run.transcript = std::make_shared<report::Transcript>();
    // Ended, with all it started, when the try did; its next try starts children again.
    run.scope.reopen();
    retry_.push_back(&run);
  }

  void cut_short_overdue() {
    const Clock::time_point now = Clock::now();
    while (const auto deadline = nearest_deadline()) {
      // A check that finished as its time ran out gets its own outcome: its news is taken
      // first, on the next turn of the loop.
      if (*deadline > now || has_finished(*by_deadline_.front())) break;
      cut_short(*by_deadline_.front(), report::FailureKind::time_limit);
    }
  }

  // Every check still running fails as interrupted; the threads are joined as they end.
  void cut_short_running(platform::Interrupt kind) {
    totals_.interrupt = report::RunInterrupt{kind, platform::interrupt_name(kind)};
    for (const auto& run : runs_) {
      if (run->state == RunState::cut_short) {
        run->scope.end_all();  // already cut short by its time limit, still winding down
      } else if (run->state == RunState::running && !has_finished(*run)) {
        cut_short(*run, report::FailureKind::interrupted);
        totals_.cut_short.push_back(run->entry->name);
      }
      // A check that made it gets its own outcome when its news is taken.
    }
  }

  bool posted(const CheckRun& run) const {  // whether its news is in; mutex_ held
    return std::any_of(finished_.begin(), finished_.end(),
                       [&run](const Finished& finished) { return finished.run == &run; });
  }
  bool has_finished(const CheckRun& run) {
    const std::lock_guard lock(mutex_);
    return posted(run);
  }

  // Fails a check that is still running and ends its processes, which is what lets its
  // thread get past a wait on them; the thread is joined later. A time-out is reported once
  // the check has wound down (for a short while at most), with what the run in flight had
  // written by then.
  void cut_short(CheckRun& run, report::FailureKind kind) {
    const Clock::time_point now = Clock::now();
    const bool timed_out = kind == report::FailureKind::time_limit;
    std::shared_ptr<report::TimeLimitPassed> passed;
    if (timed_out) {
      passed = std::make_shared<report::TimeLimitPassed>();
      passed->limit = settings_.time_limit;
      passed->in_flight = run.transcript->in_flight();
      passed->when = std::chrono::steady_clock::now();
      // Looked at before they are ended: a stopped tool never ran on, whatever its limit.
      passed->stopped_processes = run.scope.stopped_count();
    }
    run.transcript->cut_short(timed_out ? "by the time limit" : "by an interrupt");
    run.scope.end_all();
    if (passed && passed->in_flight) {
      wait_for_wind_down(run);
      for (report::ProgramRun& after : run.transcript->runs()) {
        if (after.started == passed->in_flight->started && after.argv == passed->in_flight->argv) {
          passed->wound_down.push_back(std::move(after));
        }
      }
    }
    report(run, report::Outcome::failed, {}, now - run.started, kind, std::move(passed));
    run.state = RunState::cut_short;
  }

  // Waits a short while for a check whose processes were ended to post its news.
  void wait_for_wind_down(const CheckRun& run) {
    std::unique_lock lock(mutex_);
    news_.wait_until(lock, Clock::now() + kWindDownGrace, [this, &run] { return posted(run); });
  }

  void report(CheckRun& run, report::Outcome outcome, std::string message,
              std::chrono::nanoseconds duration,
              report::FailureKind kind = report::FailureKind::assertion,
              std::shared_ptr<const report::TimeLimitPassed> time_limit = nullptr,
              bool lines_own = false) {
    release_place(run);
    ++(outcome == report::Outcome::passed ? totals_.passed : totals_.failed);
    if (outcome == report::Outcome::failed && settings_.fail_fast && !stopped()) {
      totals_.fail_fast_after = run.entry->name;
    }
    report::CheckResult result{
        run.entry->name,      run.position, outcome, duration, std::move(message), kind,
        std::move(time_limit)};
    // Its stops (Ctrl-Z) as facts, once, before any report reads them.
    record_stops(*run.transcript, std::chrono::steady_clock::now());
    result.transcript = run.transcript;
    result.message_lines_own = lines_own;
    result.group = run.entry->group;
    reporter_.check_finished(result);
  }

  // Ends what the checks' ends left running, then removes again the folders the checks
  // removed, which something still running may have written into since. Each scope is ended
  // again: nothing may outlive the run. What ran, and any folder that stays, is reported.
  void end_leftovers() {
    std::vector<CheckRun*> started;
    std::vector<platform::ProcessScope*> scopes;
    for (const auto& run : runs_) {
      if (!run->begun) continue;
      started.push_back(run.get());
      scopes.push_back(&run->scope);
      add_leftover(run->leftover, end_and_name(run->scope, *run->transcript, run->entry->name));
      if (run->leftover.count != 0) totals_.leftovers.push_back(std::move(run->leftover));
    }
    if (const auto unclaimed = platform::end_unclaimed_processes(scopes); unclaimed.found != 0) {
      totals_.leftovers.push_back(report::Leftover{{}, unclaimed.found, unclaimed.still_running});
    }
    // Everything is ended before any folder is removed: the readers of what ran then let go
    // of their descriptors, which a low descriptor limit leaves the removal needing.
    platform::wait_for_background_threads(kWindDownGrace);
    for (CheckRun* run : started) {
      remove_folders_again(run->scope, run->entry->name, totals_.left_folders);
    }
  }

  const RunSettings& settings_;
  // The reports make every sentence from what the loop tells them.
  report::Telling reporter_;
  InterruptGate& gate_;
  std::vector<std::unique_ptr<CheckRun>> runs_;
  std::size_t next_ = 0;                                  // the first run not started
  std::deque<CheckRun*> retry_;                           // runs that ran short, to be tried again
  unsigned room_ = std::numeric_limits<unsigned>::max();  // places while limits are met
  unsigned running_ = 0;                         // runs holding a place: at most max_parallel
  std::size_t unjoined_ = 0;                     // runs whose threads are not joined yet
  std::deque<CheckRun*> by_deadline_;            // started runs with a deadline, nearest first
  std::optional<Clock::time_point> next_watch_;  // a slow note or a place release is due
  report::RunTotals totals_;  // its `interrupt` is set once the driving thread has acted on one

  // Shared with the checks' threads and the interrupt watcher.
  std::mutex mutex_;
  std::condition_variable news_;
  std::vector<Finished> finished_;  // news from the checks' threads
};

}  // namespace

report::RunTotals run_checks(std::span<const CheckEntry* const> checks, std::size_t filtered_out,
                             const RunSettings& settings, report::Reporter& reporter,
                             InterruptGate& gate) {
  return RunLoop(checks, settings, reporter, gate).run(filtered_out);
}

}  // namespace nerb::harness
