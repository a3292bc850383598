// The text reports: what the pretty and terse formats share (the opening line, the failures
// section and the totals line) in TextReporter, then each format, which writes the line (or
// mark) for each finished check.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report/reporter.h"

namespace nerb::report {

class TextReporter : public Reporter {
 public:
  void run_started(std::size_t check_count, std::size_t filtered_out) override;
  void check_started(std::string_view name) override;
  void check_finished(const CheckResult& result) override;
  void run_finished(const RunTotals& totals) override;
  void check_slow(const SlowNote& note) override;
  void repetition_finished(const RepetitionTotals& totals) override;

 protected:
  TextReporter(std::ostream& out, bool color, ReportSettings settings = {})
      : out_(out), color_(color), settings_(std::move(settings)) {}
  virtual void show_result(const CheckResult& result) = 0;
  // Called once all checks have finished, before the summary.
  virtual void end_results() {}

  std::ostream& out() { return out_; }
  bool color() const { return color_; }
  std::string outcome_word(Outcome outcome) const;
  // Whether this report redraws a status line (only where the format leaves room for one).
  virtual bool draws_status_line() const { return false; }
  // Whether this report says when each repetition of a repeated run ends.
  virtual bool shows_repetitions() const { return false; }

 private:
  // `failure_message`: the message shown above, which a stream it ends with is not repeated
  // after; empty for a passed check.
  void write_transcript(const Transcript& transcript, std::string_view failure_message = {});
  // The lines under a failure's message (failure_detail_lines.h), then its transcript.
  void write_failure_details(const Transcript& transcript, std::string_view message);
  // Each check's count of failed runs and its margins' spread, with --repeat.
  void write_repeats();
  void draw_status();
  void clear_status();

  std::ostream& out_;
  bool color_;
  ReportSettings settings_;
  std::vector<CheckResult> failures_;
  std::vector<CheckResult> successes_;  // only with show_output
  // Passes that came close to a time limit, with the check's position.
  std::vector<std::pair<std::size_t, std::string>> margin_notes_;
  std::vector<CheckResult> repeated_;  // with --repeat: every check
  // For the status line.
  std::size_t check_count_ = 0;
  std::size_t done_ = 0;
  std::vector<std::string> running_;
  bool status_shown_ = false;
};

// The default report: one line per check as it finishes.
class PrettyReporter final : public TextReporter {
 public:
  PrettyReporter(std::ostream& out, bool color, ReportSettings settings = {})
      : TextReporter(out, color, std::move(settings)) {}

 private:
  void show_result(const CheckResult& result) override;
  bool draws_status_line() const override { return true; }
  bool shows_repetitions() const override { return true; }
};

// The quiet report: one mark per check as it finishes, '.' passed and 'F' failed.
class TerseReporter final : public TextReporter {
 public:
  TerseReporter(std::ostream& out, bool color, ReportSettings settings = {})
      : TextReporter(out, color, std::move(settings)) {}

 private:
  void show_result(const CheckResult& result) override;
  void end_results() override;

  bool marks_written_ = false;
};

}  // namespace nerb::report
