/*
 * Waits out fixed times on a clock that does not count stops of the suite, and notes in the home's
 * transcript when the awaited things happened. Deadlines are kept on RunningClock, while moments
 * for the timeline are taken on WatchClock. For a wake, an OutputArrival is made first, learns of
 * the exit through receiver_ended(), and is then read by the two record functions. Without a
 * transcript the waits still run in full and nothing is recorded.
 */
#include "frame/timing_watch.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/path_text.h"
#include "platform/stopped_time.h"

namespace nerb::frame {
namespace {

// How often a watch looks: fine enough for margins given in whole milliseconds, cheap
// enough to stay out of the tool's way.
constexpr std::chrono::milliseconds kLookPause{5};

// The error_code overload makes a folder that cannot be looked at count as absent, where the other
// one would throw and cut the wait short.
bool exists_quietly(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

void wait_running(std::chrono::milliseconds span) {
  std::this_thread::sleep_until(platform::RunningClock::now() + span);
}

RunningDeadline::RunningDeadline(std::chrono::nanoseconds span)
    : until_(platform::RunningClock::now() +
             std::chrono::duration_cast<platform::RunningClock::duration>(span)) {}

bool RunningDeadline::passed() const {
  return platform::RunningClock::now() >= until_;
}

void record_margin(const SandboxHome& home, std::string step, std::chrono::nanoseconds allowance,
                   std::optional<std::chrono::nanoseconds> used) {
  if (home.transcript() == nullptr) return;
  // A moment before the step's start counts as no time used: -3 ms is recorded as 0. An empty
  // `used` stays empty, which keeps "never happened" apart from "at once".
  if (used && *used < std::chrono::nanoseconds{0}) used = std::chrono::nanoseconds{0};
  home.transcript()->add_margin(report::TimingMargin{std::move(step), allowance, used});
}

void settle_watching_perch(const SandboxHome& home, std::string_view perch_id,
                           std::chrono::milliseconds settle) {
  // Two readings of the start: this one dates what is seen, the next one decides when the wait
  // ends.
  const WatchClock::time_point start = WatchClock::now();
  const auto until = platform::RunningClock::now() + settle;  // a stop does not count
  const std::filesystem::path folder =
      home.path() / ".qor" / "nerbery" / platform::utf8_path(perch_id);
  const std::filesystem::path marker = folder / "ready";
  std::optional<WatchClock::time_point> ready_at;
  std::optional<WatchClock::time_point> folder_at;
  for (;;) {
    // Read before the looks, so a perch is dated by the start of the look that found it, about one
    // pause after it appeared at worst if looks are quick.
    const WatchClock::time_point now = WatchClock::now();
    const auto running_now = platform::RunningClock::now();
    if (running_now >= until) break;
    if (!ready_at && exists_quietly(marker)) ready_at = now;
    // A marker implies its folder, so the second look is skipped once the marker is there.
    if (!folder_at && (ready_at || exists_quietly(folder))) folder_at = now;
    // Nothing is left to look for, but the rest of the time is still slept, so that an early perch
    // does not shorten the wait.
    if (ready_at) {
      std::this_thread::sleep_until(until);
      break;
    }
    // The last sleep is cut to what remains: with 2 ms left it lasts 2 ms, not 5.
    std::this_thread::sleep_until(std::min(until, running_now + kLookPause));
  }
  // The marker's time counts before the folder's: a folder at 40 ms and a marker at 90 ms give a
  // margin of 90 ms.
  const std::optional<WatchClock::time_point> seen = ready_at ? ready_at : folder_at;
  record_margin(
      home, "settle", settle,
      seen ? std::optional<std::chrono::nanoseconds>(platform::running_between(start, *seen))
           : std::nullopt);
  report::Transcript* transcript = home.transcript();
  if (transcript == nullptr) return;
  report::Observation look;
  look.perch = std::string(perch_id);
  look.seen = ready_at ? report::PerchSeen::ready
                       : (folder_at ? report::PerchSeen::folder_only : report::PerchSeen::absent);
  if (seen) {
    look.kind = report::ObservationKind::perch_seen;
    look.at = *seen;
    transcript->add_observation(look);
  }
  // The same observation is used again, so the end of the wait also carries the perch's id and the
  // state it was seen in.
  look.kind = report::ObservationKind::settle_ended;
  look.at = platform::after_running(start, settle);  // counted on the running clock
  look.span = settle;
  transcript->add_observation(look);
  // A perch whose folder was seen without its marker is not watched further.
  if (!seen) home.watch_late_perch(LatePerch{std::string(perch_id), folder, settle});
}

void record_wake(const SandboxHome& home, const OutputArrival& arrival,
                 std::chrono::milliseconds deadline, bool still_running) {
  // The margin is recorded in either case, and stays empty while receiver_ended() has not been
  // called.
  record_margin(home, "wake", deadline, arrival.used());
  report::Transcript* transcript = home.transcript();
  if (transcript == nullptr || !still_running) return;
  if (const auto at = arrival.output_at()) {
    report::Observation output;
    output.kind = report::ObservationKind::output_arrived;
    output.stream = report::StreamName::standard_output;
    output.at = *at;
    output.after_send = arrival.output_after();
    transcript->add_observation(std::move(output));
  }
  report::Observation passed;
  passed.kind = report::ObservationKind::wake_deadline;
  passed.at = platform::after_running(arrival.since(), deadline);  // a stop does not count
  passed.span = deadline;
  passed.after_send = arrival.output_after();
  transcript->add_observation(std::move(passed));
}

void record_wake_output(const SandboxHome& home, const OutputArrival& arrival) {
  report::Transcript* transcript = home.transcript();
  const auto output = arrival.output_after();
  const auto at = arrival.output_at();
  if (transcript == nullptr || !output || !at) return;
  report::Observation fact;
  fact.kind = report::ObservationKind::output_arrived;
  fact.stream = report::StreamName::standard_output;
  fact.at = *at;
  fact.after_send = output;
  // Set only for output later than the exit: output at 120 ms and exit at 100 ms give 20 ms. It
  // needs receiver_ended() to have been called before.
  if (const auto exited = arrival.used(); exited && *output > *exited) {
    fact.after_exit = *output - *exited;
  }
  transcript->add_observation(std::move(fact));
}

// Keeps a reference to `lines`, which must outlive this object.
OutputArrival::OutputArrival(const OutputLines& lines, std::size_t baseline,
                             WatchClock::time_point since)
    : lines_(lines), since_(since) {
  lines_.watch_growth_past(baseline);
}

void OutputArrival::watch_for(std::chrono::milliseconds pause) {
  wait_running(pause);
}

void OutputArrival::receiver_ended(std::optional<WatchClock::time_point> exited_at) {
  const WatchClock::time_point now = WatchClock::now();
  // A missing exit time, or one later than this call, is replaced by now, so the recorded exit
  // never lies in the future.
  exited_ = exited_at && *exited_at <= now ? *exited_at : now;
}

std::optional<std::chrono::nanoseconds> OutputArrival::used() const {
  if (!exited_) return std::nullopt;
  return platform::running_between(since_, *exited_);
}

std::optional<std::chrono::nanoseconds> OutputArrival::output_after() const {
  const auto grew = lines_.grew_at();
  if (!grew) return std::nullopt;
  return platform::running_between(since_, *grew);
}

}  // namespace nerb::frame
