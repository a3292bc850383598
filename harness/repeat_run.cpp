#include "harness/repeat_run.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/repeat_tally.h"

namespace nerb::harness {
namespace {

// Keeps what one run's checks ended with, and tells no one.
class ResultCollector final : public Reporter {
 public:
  void run_started(std::size_t, std::size_t) override {}
  void check_started(std::string_view) override {}
  void check_finished(const CheckResult& result) override { results.push_back(result); }
  void run_finished(const RunTotals&) override {}

  std::vector<CheckResult> results;
};

// Everything the runs gave one check.
struct CheckRuns {
  const CheckEntry* entry = nullptr;
  std::vector<CheckResult> results;
  std::vector<std::size_t> run_numbers;  // counted from 1, one a result
};

CheckResult combined_result(const CheckRuns& runs, std::size_t position) {
  auto tally = std::make_shared<RepeatTally>();
  tally->runs = runs.results.size();
  CheckResult combined;
  combined.name = runs.entry->name;
  combined.position = position;
  std::optional<FailureKind> first_kind;
  std::vector<std::vector<TimingMargin>> margins;
  for (std::size_t i = 0; i < runs.results.size(); ++i) {
    const CheckResult& result = runs.results[i];
    combined.duration = std::max(combined.duration, result.duration);
    if (result.transcript) margins.push_back(result.transcript->margins());
    if (result.outcome == Outcome::passed) continue;
    ++tally->failed;
    if (!first_kind) first_kind = result.failure_kind;
    const std::string_view text = result.message;
    auto found = std::find_if(tally->messages.begin(), tally->messages.end(),
                              [&](const RepeatedMessage& m) { return m.text == text; });
    if (found == tally->messages.end()) {
      tally->messages.push_back(RepeatedMessage{std::string(text), {}});
      found = tally->messages.end() - 1;
    }
    found->runs.push_back(runs.run_numbers[i]);
  }
  tally->margins = spread_margins(margins);
  if (tally->failed > 0) {
    combined.outcome = Outcome::failed;
    combined.failure_kind = *first_kind;
    combined.message = repeat_message(*tally);
  }
  combined.repeats = std::move(tally);
  return combined;
}

}  // namespace

RunTotals run_repeated(std::span<const CheckEntry* const> checks, std::size_t filtered_out,
                       const RunSettings& settings, unsigned times, Reporter& reporter) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<CheckRuns> per_check(checks.size());
  for (std::size_t i = 0; i < checks.size(); ++i) per_check[i].entry = checks[i];
  RunTotals combined;
  combined.filtered_out = filtered_out;
  reporter.run_started(checks.size(), filtered_out);

  for (unsigned run = 1; run <= times; ++run) {
    ResultCollector collector;
    RunTotals totals = run_checks(checks, filtered_out, settings, collector);
    for (CheckResult& result : collector.results) {
      CheckRuns& runs = per_check[result.position];
      runs.results.push_back(std::move(result));
      runs.run_numbers.push_back(run);
    }
    // One note a check however many of its runs left something running.
    for (const Leftover& leftover : totals.leftovers) {
      const auto same = std::find_if(combined.leftovers.begin(), combined.leftovers.end(),
                                     [&](const Leftover& l) { return l.check == leftover.check; });
      if (same == combined.leftovers.end()) {
        combined.leftovers.push_back(leftover);
      } else {
        same->count += leftover.count;
      }
    }
    for (LeftFolder& folder : totals.left_folders) {
      combined.left_folders.push_back(std::move(folder));
    }
    if (totals.interrupt) {
      combined.interrupt = std::move(totals.interrupt);
      combined.cut_short = std::move(totals.cut_short);
      combined.not_started = totals.not_started;
      break;
    }
  }

  for (std::size_t i = 0; i < per_check.size(); ++i) {
    if (per_check[i].results.empty()) continue;  // an interrupt came before its first run
    reporter.check_started(per_check[i].entry->name);
    const CheckResult result = combined_result(per_check[i], i);
    ++(result.outcome == Outcome::passed ? combined.passed : combined.failed);
    reporter.check_finished(result);
  }
  combined.duration = std::chrono::steady_clock::now() - started;
  reporter.run_finished(combined);
  return combined;
}

}  // namespace nerb::harness
