#include "harness/repeat_run.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/interrupt.h"
#include "platform/stopped_time.h"
#include "report/repeat_tally.h"

namespace nerb::harness {
namespace {

// What the runs of one check add up to, taken a run at a time.
class CheckTally {
 public:
  void add(const report::CheckResult& result, std::size_t run_number) {
    ++tally_.runs;
    duration_ = std::max(duration_, result.duration);
    if (result.transcript) {
      spreads_.add(result.transcript->margins());
      slow_.add(result.transcript->runs());
    }
    if (result.outcome == report::Outcome::passed) return;
    ++tally_.failed;
    if (!first_kind_) first_kind_ = result.failure_kind;
    if (result.transcript) {
      if (auto home = result.transcript->kept_home()) {
        tally_.kept_homes.push_back(report::KeptHome{run_number, std::move(*home)});
      }
    }
    const std::string_view text = result.message;
    const std::size_t hash = std::hash<std::string_view>{}(text);
    // Only the first message is kept whole; the others are known again by hash and size.
    const auto found = std::find_if(
        tally_.messages.begin(), tally_.messages.end(), [&](const report::RepeatedMessage& m) {
          return m.difference ? m.hash == hash && m.difference->size == text.size()
                              : m.text == text;
        });
    if (found != tally_.messages.end()) {
      found->runs.push_back(run_number);
    } else if (tally_.messages.empty()) {
      tally_.messages.push_back(report::RepeatedMessage{
          std::string(text), {run_number}, result.transcript, run_number, result.failure_kind});
      tally_.messages.back().lines_own = result.message_lines_own;
      tally_.messages.back().hash = hash;
    } else if (tally_.messages.size() < report::kKeptMessages) {
      report::RepeatedMessage message;
      message.runs = {run_number};
      message.first_run_number = run_number;
      message.kind = result.failure_kind;
      message.lines_own = result.message_lines_own;
      message.difference = report::message_difference(tally_.messages.front().text, text);
      message.hash = hash;
      tally_.messages.push_back(std::move(message));
    } else {
      // Counted, not kept: a message that quotes a path differs from run to run. Told apart
      // by a hash, which is all that is kept of it.
      ++tally_.runs_left_out;
      if (std::find(left_out_.begin(), left_out_.end(), hash) == left_out_.end()) {
        left_out_.push_back(hash);
        ++tally_.messages_left_out;
      }
    }
  }

  bool ran() const { return tally_.runs > 0; }

  report::CheckResult combined(const CheckEntry& entry, std::size_t position) const {
    auto tally = std::make_shared<report::RepeatTally>(tally_);
    tally->margins = spreads_.spreads();
    tally->slow = slow_.spread();
    report::CheckResult result;
    result.name = entry.name;
    result.group = entry.group;
    result.position = position;
    result.duration = duration_;
    if (tally->failed > 0) {
      result.outcome = report::Outcome::failed;
      result.failure_kind = *first_kind_;
      result.message = report::repeat_message(*tally);
    }
    result.repeats = std::move(tally);
    return result;
  }

 private:
  report::RepeatTally tally_;
  report::SpreadTally spreads_;
  report::SlowTally slow_;
  std::chrono::nanoseconds duration_{0};
  std::optional<report::FailureKind> first_kind_;
  std::vector<std::size_t> left_out_;  // hashes of the messages left out
};

// Takes one run's events: each check's result goes to its tally, a slow note on to the
// reports at once.
class RunCollector final : public report::Reporter {
 public:
  RunCollector(std::vector<CheckTally>& tallies, std::size_t run_number, report::Reporter& next)
      : tallies_(tallies), run_number_(run_number), next_(next) {}

  void run_started(std::size_t, std::size_t) override {}
  void check_started(std::string_view) override {}
  void check_finished(const report::CheckResult& result) override {
    tallies_[result.position].add(result, run_number_);
  }
  void run_finished(const report::RunTotals&) override {}
  void check_slow(const report::SlowNote& note) override { next_.check_slow(note); }

 private:
  std::vector<CheckTally>& tallies_;
  std::size_t run_number_;
  report::Reporter& next_;
};

// One note a check however many of its runs left something running.
void add_leftovers(report::RunTotals& combined, report::RunTotals& run) {
  for (const report::Leftover& leftover : run.leftovers) {
    const auto same =
        std::find_if(combined.leftovers.begin(), combined.leftovers.end(),
                     [&](const report::Leftover& l) { return l.check == leftover.check; });
    if (same == combined.leftovers.end()) {
      combined.leftovers.push_back(leftover);
    } else {
      same->count += leftover.count;
      same->not_ended += leftover.not_ended;
    }
  }
  for (report::LeftFolder& folder : run.left_folders) {
    combined.left_folders.push_back(std::move(folder));
  }
}

}  // namespace

report::RunTotals run_repeated(std::span<const CheckEntry* const> checks, std::size_t filtered_out,
                               const RunSettings& settings, unsigned times,
                               report::Reporter& reporter, InterruptGate& gate) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<CheckTally> tallies(checks.size());
  report::RunTotals combined;
  combined.filtered_out = filtered_out;
  reporter.run_started(checks.size(), filtered_out);
  platform::release_free_memory();  // before the first run's threads make arenas

  for (unsigned run = 1; run <= times && !gate.first(); ++run) {
    RunCollector collector(tallies, run, reporter);
    report::RunTotals totals = run_checks(checks, filtered_out, settings, collector, gate);
    add_leftovers(combined, totals);
    if (totals.interrupt || totals.shortage) {
      combined.interrupt = std::move(totals.interrupt);
      combined.shortage = std::move(totals.shortage);
      combined.cut_short = std::move(totals.cut_short);
      combined.not_started = totals.not_started;
      break;
    }
    reporter.repetition_finished(
        report::RepetitionTotals{run, times, totals.passed, totals.failed, totals.duration});
    if (totals.fail_fast_after) {
      // No later run starts either; what never ran in any run is not run.
      combined.fail_fast_after = totals.fail_fast_after;
      for (std::size_t i = 0; i < checks.size(); ++i) {
        if (!tallies[i].ran()) combined.not_run.push_back({checks[i]->name, checks[i]->group});
      }
      break;
    }
    // Each run starts threads of its own; what their arenas freed goes back before the next.
    platform::release_free_memory();
  }
  // An interrupt between two runs ends the repeating as one in a run does.
  if (!combined.interrupt) {
    if (const auto kind = gate.first()) {
      combined.interrupt = report::RunInterrupt{*kind, platform::interrupt_name(*kind)};
      for (std::size_t i = 0; i < checks.size(); ++i) {
        if (!tallies[i].ran()) ++combined.not_started;
      }
    }
  }

  for (std::size_t i = 0; i < tallies.size(); ++i) {
    if (!tallies[i].ran()) continue;  // an interrupt came before its first run
    reporter.check_started(checks[i]->name);
    const report::CheckResult result = tallies[i].combined(*checks[i], i);
    ++(result.outcome == report::Outcome::passed ? combined.passed : combined.failed);
    reporter.check_finished(result);
  }
  combined.duration = platform::running_between(started, std::chrono::steady_clock::now());
  reporter.run_finished(combined);
  return combined;
}

}  // namespace nerb::harness
