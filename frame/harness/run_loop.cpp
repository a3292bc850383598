#include "frame/harness/run_loop.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/check_context.h"
#include "frame/failure.h"
#include "frame/platform/interrupt.h"
#include "frame/platform/process.h"

namespace nerb::harness {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kInterruptedMessage = "interrupted";

// One selected check and everything the run keeps for it until the run is over.
struct CheckRun {
  const frame::CheckEntry* entry = nullptr;
  std::size_t position = 0;
  platform::ProcessScope scope;
  std::thread thread;
  Clock::time_point started;
  std::optional<Clock::time_point> deadline;

  // Set by the check's thread, under the run's lock.
  bool finished = false;
  Outcome outcome = Outcome::failed;
  std::string message;
  std::chrono::nanoseconds duration{0};

  // The driving thread's own bookkeeping.
  bool launched = false;
  bool joined = false;    // its thread is over and its result taken
  bool reported = false;  // its outcome is out, from the thread or from being cut short
};

class RunLoop {
 public:
  RunLoop(std::span<const frame::CheckEntry* const> checks, const RunSettings& settings,
          Reporter& reporter)
      : settings_(settings), reporter_(reporter) {
    for (std::size_t i = 0; i < checks.size(); ++i) {
      auto run = std::make_unique<CheckRun>();
      run->entry = checks[i];
      run->position = i;
      runs_.push_back(std::move(run));
    }
  }

  RunTotals run(std::size_t filtered_out) {
    const Clock::time_point run_started = Clock::now();
    totals_.filtered_out = filtered_out;
    // Lives until the report is out: a second interrupt still ends the checks' processes.
    const platform::InterruptWatcher watcher(
        [this](platform::Interrupt kind) { note_interrupt(kind); },
        [this] { end_all_processes(); });
    reporter_.run_started(runs_.size(), filtered_out);

    std::size_t next = 0;
    for (;;) {
      while (!totals_.interrupt && next < runs_.size() &&
             occupied_ < std::max(settings_.max_parallel, 1u)) {
        launch(*runs_[next++]);
      }
      // After an interrupt the threads already started are still waited for, so that each
      // check unwinds and removes its sandbox home.
      if (joined_ == next && (next == runs_.size() || totals_.interrupt)) break;
      const News news = wait_for_news();
      for (CheckRun* run : news.finished) join(*run);
      if (news.interrupt && !totals_.interrupt) cut_short_running(*news.interrupt);
      cut_short_overdue();
    }
    totals_.not_started = runs_.size() - next;

    end_leftovers();
    totals_.duration = Clock::now() - run_started;
    reporter_.run_finished(totals_);
    return totals_;
  }

 private:
  void launch(CheckRun& run) {
    run.launched = true;
    run.started = Clock::now();
    if (settings_.time_limit.count() > 0) run.deadline = run.started + settings_.time_limit;
    reporter_.check_started(run.entry->name);
    ++occupied_;
    try {
      run.thread = std::thread([this, &run] { run_on_thread(run); });
    } catch (const std::system_error& e) {
      run.joined = true;
      ++joined_;
      report(run, Outcome::failed,
             std::string("could not start a thread for the check: ") + e.what(), {});
    }
  }

  // The body of a check's thread.
  void run_on_thread(CheckRun& run) {
    Outcome outcome = Outcome::failed;
    std::string message;
    try {
      const frame::CheckContext context{settings_.tool_path};
      const frame::CheckContextBinding context_binding(context);
      const platform::ProcessScope::Binding scope_binding(run.scope);
      run.entry->run();
      outcome = Outcome::passed;
    } catch (const frame::CheckFailure& failure) {
      message = failure.message();
    } catch (const std::exception& e) {
      message = std::string("check threw an unexpected exception: ") + e.what();
    } catch (...) {
      message = "check threw an unexpected exception of unknown type";
    }
    const auto duration = Clock::now() - run.started;
    {
      const std::lock_guard lock(mutex_);
      run.finished = true;
      run.outcome = outcome;
      run.message = std::move(message);
      run.duration = duration;
    }
    news_.notify_one();
  }

  // On the watcher's thread.
  void note_interrupt(platform::Interrupt kind) {
    {
      const std::lock_guard lock(mutex_);
      if (!interrupt_) interrupt_ = kind;
    }
    news_.notify_one();
  }

  // On the watcher's thread, at a second interrupt, just before the process ends: nothing
  // the checks started may outlive it. The scopes are never added or removed while the run
  // lives, and ending one that never started anything is harmless.
  void end_all_processes() noexcept {
    for (const auto& run : runs_) run->scope.end_all();
  }

  struct News {
    std::vector<CheckRun*> finished;               // checks whose threads have finished
    std::optional<platform::Interrupt> interrupt;  // an interrupt has come
  };

  // Blocks until a check's thread has finished, an interrupt not yet acted on has come, or
  // the nearest deadline has passed.
  News wait_for_news() {
    std::unique_lock lock(mutex_);
    const auto any_news = [this] {
      return (interrupt_ && !totals_.interrupt) ||
             std::any_of(runs_.begin(), runs_.end(), [](const auto& run) {
               return run->launched && !run->joined && run->finished;
             });
    };
    if (const auto deadline = nearest_deadline()) {
      news_.wait_until(lock, *deadline, any_news);
    } else {
      news_.wait(lock, any_news);
    }
    News news;
    news.interrupt = interrupt_;
    for (const auto& run : runs_) {
      if (run->launched && !run->joined && run->finished) news.finished.push_back(run.get());
    }
    return news;
  }

  std::optional<Clock::time_point> nearest_deadline() const {
    std::optional<Clock::time_point> nearest;
    for (const auto& run : runs_) {
      if (run->launched && !run->reported && run->deadline) {
        if (!nearest || *run->deadline < *nearest) nearest = run->deadline;
      }
    }
    return nearest;
  }

  void join(CheckRun& run) {
    run.thread.join();
    run.joined = true;
    ++joined_;
    // A check already cut short keeps the outcome it was given then.
    if (!run.reported) report(run, run.outcome, std::move(run.message), run.duration);
  }

  void cut_short_overdue() {
    const Clock::time_point now = Clock::now();
    for (const auto& run : runs_) {
      if (run->launched && !run->reported && run->deadline && *run->deadline <= now) {
        cut_short(*run, "check exceeded the time limit of " +
                            std::to_string(settings_.time_limit.count()) + " s");
      }
    }
  }

  // Every check still running fails as interrupted; the threads are joined as they end.
  void cut_short_running(platform::Interrupt kind) {
    totals_.interrupt = kind;
    for (const auto& run : runs_) {
      if (!run->launched || run->joined) continue;
      if (run->reported) {
        run->scope.end_all();  // already cut short by its time limit, still winding down
        continue;
      }
      bool finished = false;
      {
        const std::lock_guard lock(mutex_);
        finished = run->finished;
      }
      if (finished) continue;  // it made it: its own outcome is reported when it is joined
      cut_short(*run, std::string(kInterruptedMessage));
      totals_.cut_short.push_back(run->entry->name);
    }
  }

  // Fails a check that is still running and ends its processes, which is what lets its
  // thread get past a wait on them; the thread is joined later.
  void cut_short(CheckRun& run, std::string message) {
    run.scope.end_all();
    report(run, Outcome::failed, std::move(message), Clock::now() - run.started);
  }

  void report(CheckRun& run, Outcome outcome, std::string message,
              std::chrono::nanoseconds duration) {
    run.reported = true;
    --occupied_;
    ++(outcome == Outcome::passed ? totals_.passed : totals_.failed);
    reporter_.check_finished(
        CheckResult{run.entry->name, run.position, outcome, duration, std::move(message)});
  }

  // Ends what the checks left running. Each scope is ended even when none of its children
  // runs any more: what they started may, and nothing may outlive the run. Only children
  // still running are counted in the report.
  void end_leftovers() {
    for (const auto& run : runs_) {
      if (!run->launched) continue;
      const std::size_t running = run->scope.running_count();
      run->scope.end_all();
      if (running != 0) totals_.leftovers.push_back(Leftover{run->entry->name, running});
    }
  }

  const RunSettings& settings_;
  Reporter& reporter_;
  std::vector<std::unique_ptr<CheckRun>> runs_;
  std::mutex mutex_;
  std::condition_variable news_;
  unsigned occupied_ = 0;  // checks counted against max_parallel
  std::size_t joined_ = 0;
  std::optional<platform::Interrupt> interrupt_;  // set by the watcher, under the lock
  RunTotals totals_;  // its `interrupt` is set once the driving thread has acted on one
};

}  // namespace

RunTotals run_checks(std::span<const frame::CheckEntry* const> checks, std::size_t filtered_out,
                     const RunSettings& settings, Reporter& reporter) {
  return RunLoop(checks, settings, reporter).run(filtered_out);
}

}  // namespace nerb::harness
