#include "frame/timing_watch.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/path_text.h"
#include "platform/stopped_time.h"
#include "report/duration_text.h"

namespace nerb::frame {
namespace {

// How often a watch looks: fine enough for margins given in whole milliseconds, cheap
// enough to stay out of the tool's way.
constexpr std::chrono::milliseconds kLookPause{5};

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
  if (used && *used < std::chrono::nanoseconds{0}) used = std::chrono::nanoseconds{0};
  home.transcript()->add_margin(report::TimingMargin{std::move(step), allowance, used});
}

void settle_watching_perch(const SandboxHome& home, std::string_view perch_id,
                           std::chrono::milliseconds settle) {
  const WatchClock::time_point start = WatchClock::now();
  const WatchClock::time_point end = start + settle;
  const auto until = platform::RunningClock::now() + settle;  // a stop does not count
  const std::filesystem::path folder =
      home.path() / ".qor" / "nerbery" / platform::utf8_path(perch_id);
  const std::filesystem::path marker = folder / "ready";
  std::optional<WatchClock::time_point> ready_at;
  std::optional<WatchClock::time_point> folder_at;
  for (;;) {
    const WatchClock::time_point now = WatchClock::now();
    const auto running_now = platform::RunningClock::now();
    if (running_now >= until) break;
    if (!ready_at && exists_quietly(marker)) ready_at = now;
    if (!folder_at && (ready_at || exists_quietly(folder))) folder_at = now;
    if (ready_at) {
      std::this_thread::sleep_until(until);
      break;
    }
    std::this_thread::sleep_until(std::min(until, running_now + kLookPause));
  }
  const std::optional<WatchClock::time_point> seen = ready_at ? ready_at : folder_at;
  record_margin(
      home, "settle", settle,
      seen ? std::optional<std::chrono::nanoseconds>(platform::running_between(start, *seen))
           : std::nullopt);
  report::Transcript* transcript = home.transcript();
  if (transcript == nullptr) return;
  const std::string perch = "perch " + std::string(perch_id);
  const std::string settle_ended = "settle ended (" + std::to_string(settle.count()) + " ms)";
  if (seen) {
    transcript->add_event(
        {*seen, perch + (ready_at ? " ready" : " folder there, no ready marker")});
    transcript->add_event({end, settle_ended});
  } else {
    transcript->add_event({end, settle_ended + "; " + perch + " not there"});
    home.watch_late_perch(LatePerch{std::string(perch_id), folder, settle});
  }
}

void record_wake(const SandboxHome& home, const OutputArrival& arrival,
                 std::chrono::milliseconds deadline, bool still_running) {
  record_margin(home, "wake", deadline, arrival.used());
  report::Transcript* transcript = home.transcript();
  if (transcript == nullptr || !still_running) return;
  const std::string allowance = report::ms_text(deadline);
  const auto output = arrival.output_after();
  if (const auto at = arrival.output_at()) {
    transcript->add_event({*at, "receiver's output arrived"});
  }
  transcript->add_event({arrival.since() + deadline,
                         "deadline (" + allowance + " after the send); receiver still running"});
  if (output) {
    transcript->add_observed(
        "the receiver was woken: its output arrived " + report::ms_text(*output) +
        " after the send, but it was still running at the " + allowance + " deadline");
  } else {
    transcript->add_observed("the receiver wrote nothing within " + allowance +
                             " of the send and was still running at the deadline");
  }
}

void record_wake_output(const SandboxHome& home, const OutputArrival& arrival) {
  report::Transcript* transcript = home.transcript();
  const auto output = arrival.output_after();
  if (transcript == nullptr || !output) return;
  std::string what = "receiver's output arrived";
  if (const auto exited = arrival.used(); exited && *output > *exited) {
    what += ", " + report::ms_text(*output - *exited) +
            " after it exited (something it left held its stdout open)";
  }
  if (const auto at = arrival.output_at()) transcript->add_event({*at, std::move(what)});
}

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
