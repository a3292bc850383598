/*
 * Writes the parts of a text report that do not depend on its style. Each finished check goes to
 * the subclass through show_result, while failures are also stored; the end of the run closes the
 * subclass's output, then prints notes, any interruption, the stored failures and the totals.
 * Flushing after each step makes progress visible while checks still run.
 */
#include "harness/text_reporter.h"

#include <algorithm>

#include "harness/color.h"
#include "harness/duration_text.h"

namespace nerb::harness {

std::string TextReporter::outcome_word(Outcome outcome) const {
  return outcome == Outcome::passed ? paint("ok", Color::green, color_)
                                    : paint("FAILED", Color::red, color_);
}

void TextReporter::run_started(std::size_t check_count, std::size_t) {
  out_ << "running " << check_count << (check_count == 1 ? " check" : " checks") << '\n';
  out_.flush();
}

void TextReporter::check_finished(const CheckResult& result) {
  // Stored in order of finishing; run_finished sorts them later.
  if (result.outcome == Outcome::failed) failures_.push_back(result);
  show_result(result);
  out_.flush();
}

void TextReporter::run_finished(const RunTotals& totals) {
  end_results();
  out_ << '\n';
  const std::vector<std::string> notes = cleanup_notes(totals);
  for (const std::string& note : notes) {
    out_ << paint("note", Color::yellow, color_) << ": " << note << '\n';
  }
  if (!notes.empty()) out_ << '\n';
  if (totals.interrupt) {
    out_ << paint("interrupted", Color::red, color_) << ' ' << interrupt_summary(totals) << "\n\n";
  }

  if (!failures_.empty()) {
    // Sorting by position gives the same failure order however the checks happened to finish.
    std::sort(failures_.begin(), failures_.end(),
              [](const CheckResult& a, const CheckResult& b) { return a.position < b.position; });
    out_ << "failures:\n\n";
    for (const CheckResult& failure : failures_) {
      out_ << "---- " << failure.name << " ----\n" << failure.message;
      // A line end is added only if the message lacks one, so one made of "a" and one made of
      // "a\n" print alike.
      if (!failure.message.view().ends_with('\n')) out_ << '\n';
      out_ << '\n';
    }
    out_ << "failures:\n";
    for (const CheckResult& failure : failures_) out_ << "    " << failure.name << '\n';
    out_ << '\n';
  }

  // An interrupted run reads as FAILED even when no check failed.
  const bool passed = totals.failed == 0 && !totals.interrupt;
  out_ << "test result: " << outcome_word(passed ? Outcome::passed : Outcome::failed) << ". "
       << totals.passed << " passed, " << totals.failed << " failed, " << totals.filtered_out
       << " filtered out; finished in " << fixed_seconds(totals.duration, 2) << "s\n";
  out_.flush();
}

}  // namespace nerb::harness
