/*
 * Writes the report a person reads, driven by the events of a run. Each finished check is shown at
 * once through show_result(), which PrettyReporter answers with a line and TerseReporter with a
 * mark. What needs more room is kept in member lists and written by run_finished(), sorted by
 * position, so the report does not depend on the order in which checks finish. An event that
 * writes while the status line may be on screen first calls clear_status(), then draws the line
 * anew unless the run is over.
 */
#include "report/text_reporter.h"

#include <algorithm>

#include "report/color.h"
#include "report/duration_text.h"
#include "report/failure_detail_lines.h"
#include "report/folded_message.h"
#include "report/repeat_tally.h"
#include "report/repeated_failures.h"
#include "report/slow_steps.h"
#include "report/time_limit_cause.h"
#include "report/timing_margin.h"
#include "report/transcript_text.h"

namespace nerb::report {
namespace {

// Erases the line the cursor is on and goes back to its start.
constexpr std::string_view kClearLine = "\r\x1b[K";
// Counted in bytes. kClearLine erases a single row, so a status that wrapped onto a second one
// would leave remains behind.
constexpr std::size_t kStatusWidth = 100;

}  // namespace

std::string TextReporter::outcome_word(Outcome outcome) const {
  return outcome == Outcome::passed ? paint("ok", Color::green, color_)
                                    : paint("FAILED", Color::red, color_);
}

void TextReporter::run_started(std::size_t check_count, std::size_t) {
  check_count_ = check_count;
  if (!settings_.tool_path.empty()) {
    out_ << "tool under test: " << shell_quoted(settings_.tool_path);
    if (!settings_.tool_source.empty()) out_ << " (" << settings_.tool_source << ')';
    out_ << '\n';
  }
  out_ << "running " << check_count << (check_count == 1 ? " check" : " checks") << '\n';
  out_.flush();
}

void TextReporter::check_started(std::string_view name) {
  // Names stay in the order the checks started, which is the order the status line lists them in.
  running_.emplace_back(name);
  draw_status();
}

void TextReporter::check_finished(const CheckResult& result) {
  // Removes a single entry of that name; a result whose name is not listed is still counted as
  // done.
  const auto found = std::find(running_.begin(), running_.end(), result.name);
  if (found != running_.end()) running_.erase(found);
  ++done_;
  // Kept whether the check passed or failed, so a repeated check that failed stands both here for
  // write_repeats() and in failures_.
  if (result.repeats) repeated_.push_back(result);
  if (result.outcome == Outcome::failed) {
    failures_.push_back(result);
  } else {
    // A passed result is kept whole only when its output is to be shown.
    if (settings_.show_output) successes_.push_back(result);
    if (result.transcript) {
      // The notes are made into text now and stored with the check's position, so run_finished()
      // can order them without the result. Failed checks get none of them.
      for (std::string& note : thin_margin_notes(result.name, result.transcript->margins())) {
        margin_notes_.emplace_back(result.position, std::move(note));
      }
      if (auto note = slow_pass_note(result.name, tool_steps(result.transcript->runs()))) {
        margin_notes_.emplace_back(result.position, std::move(*note));
      }
    }
  }
  // The order matters: the status line has no line feed, so a result written before clearing it
  // would run on behind it, and one written after redrawing it would too.
  clear_status();
  show_result(result);
  draw_status();
  out_.flush();
}

void TextReporter::check_slow(const SlowNote& note) {
  clear_status();
  out_ << paint("note", Color::yellow, color_) << ": " << note.name << " has been running for "
       << fixed_seconds(note.running_for, 1) << " s";
  if (!note.in_flight.empty()) out_ << ", running: " << command_line(note.in_flight);
  out_ << '\n';
  draw_status();
  out_.flush();
}

void TextReporter::draw_status() {
  // Both must agree: the settings ask for a status line, and the reporter in use says whether it
  // draws one.
  if (!settings_.status_line || !draws_status_line()) return;
  std::string line = "running " + std::to_string(running_.size()) + ", done " +
                     std::to_string(done_) + "/" + std::to_string(check_count_) + ":";
  for (const std::string& name : running_) line += " " + name;
  // A line of 130 bytes becomes its first 97 and three dots, 100 in all; one of exactly 100 stays
  // whole.
  if (line.size() > kStatusWidth) line = line.substr(0, kStatusWidth - 3) + "...";
  // Erasing first lets a shorter line replace a longer one without remains. No line feed follows,
  // so the cursor stays on the row that the next erase must hit.
  out_ << kClearLine << line;
  out_.flush();
  status_shown_ = true;
}

void TextReporter::clear_status() {
  // Without a status line on screen no erase sequence is written, so a report that never draws one
  // stays free of them, and calling this twice is harmless.
  if (!status_shown_) return;
  out_ << kClearLine;
  status_shown_ = false;
}

void TextReporter::write_transcript(const Transcript& transcript,
                                    std::string_view failure_message) {
  out_ << "transcript:\n";
  TranscriptLayout layout;
  layout.origin = transcript.origin();
  layout.failure_message = failure_message;
  write_transcript_text(out_, transcript.runs(), transcript.notes(), layout);
}

void TextReporter::write_failure_details(const Transcript& transcript, std::string_view message) {
  for (const std::string& line : failure_block_lines(transcript)) {
    // Made of text already shown visibly: its backslashes are escapes.
    write_visible(out_, line, /*line_breaks=*/true);
    out_ << '\n';
  }
  write_transcript(transcript, message);
}

void TextReporter::repetition_finished(const RepetitionTotals& totals) {
  if (!shows_repetitions()) return;
  clear_status();
  out_ << "repetition " << totals.number << " of " << totals.of << ": " << totals.passed
       << " passed, " << totals.failed << " failed; finished in "
       << fixed_seconds(totals.duration, 2) << "s\n";
  draw_status();
  out_.flush();
}

void TextReporter::write_repeats() {
  if (repeated_.empty()) return;
  std::sort(repeated_.begin(), repeated_.end(),
            [](const CheckResult& a, const CheckResult& b) { return a.position < b.position; });
  // Checks may have run different numbers of times; the heading gives the largest. With 10 and 4
  // runs it says "repeated 10 times", and the second check's own line still counts out of 4.
  std::size_t most_runs = 0;
  for (const CheckResult& result : repeated_) {
    most_runs = std::max(most_runs, result.repeats->runs);
  }
  out_ << "repeated " << most_runs << (most_runs == 1 ? " time" : " times") << ":\n";
  for (const CheckResult& result : repeated_) {
    // check_finished() puts a result in repeated_ only when `repeats` is set, so it can be read
    // without a test.
    const RepeatTally& tally = *result.repeats;
    out_ << "    " << result.name << ": " << tally.failed << " of " << tally.runs << " failed\n";
    for (const MarginSpread& spread : tally.margins) {
      out_ << "        " << spread_text(spread) << '\n';
      const std::string words = spread_words(spread, tally.runs);
      if (!words.empty()) out_ << "        " << words << '\n';
    }
    if (tally.slow) out_ << "        " << slow_spread_text(*tally.slow) << '\n';
  }
  out_ << '\n';
}

void TextReporter::run_finished(const RunTotals& totals) {
  // The status line goes first, then end_results() closes what show_result() left open, such as a
  // row of marks; only then can the closing sections begin on a line of their own.
  clear_status();
  end_results();
  out_ << '\n';
  // A check can have several notes under one position. The stable sort keeps them as they were
  // added, margin notes before the slow-tool note.
  std::stable_sort(margin_notes_.begin(), margin_notes_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [position, note] : margin_notes_) {
    out_ << paint("note", Color::yellow, color_) << ": " << note << '\n';
  }
  if (!margin_notes_.empty()) out_ << '\n';
  write_repeats();
  const std::vector<std::string> notes = cleanup_notes(totals);
  for (const std::string& note : notes) {
    // A process named under its note stands indented, without a note of its own.
    if (!note.starts_with("  ")) out_ << paint("note", Color::yellow, color_) << ": ";
    out_ << note << '\n';
  }
  if (!notes.empty()) out_ << '\n';
  // The reasons for an early end stand before the long sections; each is written only when the
  // totals carry it, and more than one can appear.
  if (totals.interrupt) {
    out_ << paint("interrupted", Color::red, color_) << ' ' << interrupt_summary(totals) << "\n\n";
  }
  if (totals.fail_fast_after) out_ << fail_fast_summary(totals) << "\n\n";
  if (totals.shortage) {
    out_ << paint("stopped", Color::red, color_) << ": " << shortage_summary(totals) << "\n\n";
  }

  const auto by_position = [](const CheckResult& a, const CheckResult& b) {
    return a.position < b.position;
  };
  if (!successes_.empty()) {
    std::sort(successes_.begin(), successes_.end(), by_position);
    out_ << "successes:\n\n";
    for (const CheckResult& success : successes_) {
      out_ << "---- " << success.name << " ----\n";
      if (success.transcript) write_transcript(*success.transcript);
      out_ << '\n';
    }
  }
  if (!failures_.empty()) {
    std::sort(failures_.begin(), failures_.end(), by_position);
    out_ << "failures:\n\n";
    for (const CheckResult& failure : failures_) {
      out_ << "---- " << failure.name << " ----\n";
      // A long quoted text that a first difference locates is folded, so that it is seen.
      const bool fold = failure.transcript && !failure.transcript->differences().empty();
      // Declared outside the branches because `message` below may be a view into it; it must not
      // change once that view is taken.
      std::string folded;
      if (fold) {
        // `near` refers into this vector, so it has to live until folded_message() returns. Only
        // the first difference decides what stays visible around the fold.
        const std::vector<TextDifference> differences = failure.transcript->differences();
        const TextContext& near = differences.front().tool_context;
        folded = folded_message(failure.message, near.before, near.after);
      }
      // For a repeated check the message built from its tally replaces a folded one.
      if (failure.repeats) folded = repeat_message(*failure.repeats, /*for_text=*/true);
      const std::string_view message =
          fold || failure.repeats ? std::string_view(folded) : failure.message.view();
      // What the tool wrote in it neither acts on a terminal nor starts a line of the report.
      write_message_text(out_, message, failure.message_lines_own || failure.repeats);
      if (failure.time_limit) {
        if (const auto cause = time_limit_cause(*failure.time_limit)) out_ << *cause << '\n';
      }
      // Gets the message as shown above, folded or built from the repeats, rather than the
      // original.
      if (failure.transcript) write_failure_details(*failure.transcript, message);
      // With --repeat: the first run of each distinct message, as a single run shows it.
      if (failure.repeats) {
        // Inside this loop `message` is one distinct message of the tally and hides the view of
        // the same name above.
        for (const RepeatedMessage& message : failure.repeats->messages) {
          if (!message.first_run) continue;
          out_ << first_run_heading(message) << '\n';
          write_failure_details(*message.first_run, message.text);
        }
        if (const std::string kept = kept_homes_text(*failure.repeats); !kept.empty()) {
          out_ << paint("note", Color::yellow, color_) << ": " << kept << '\n';
        }
      }
      out_ << '\n';
    }
    // The names come once more as a plain list, because the details above can be long.
    out_ << "failures:\n";
    for (const CheckResult& failure : failures_) out_ << "    " << failure.name << '\n';
    out_ << '\n';
    const std::vector<std::string> repeated = repeated_failure_notes(failures_);
    for (const std::string& note : repeated) {
      out_ << paint("note", Color::yellow, color_) << ": ";
      write_visible(out_, note);
      out_ << '\n';
    }
    if (!repeated.empty()) out_ << '\n';
    // A rerun target takes precedence over a rerun command. The target form prints one bazel line
    // per failed check, each with its own --test_filter; the command form names all failed checks
    // after a single --exact. With neither set, no hint is written.
    if (!settings_.rerun_target.empty()) {
      out_ << "rerun the failed checks with:\n";
      for (const CheckResult& failure : failures_) {
        out_ << "    bazel test " << shell_quoted(settings_.rerun_target)
             << " --test_filter=" << shell_quoted(failure.name) << " --test_arg=--exact\n";
      }
      out_ << '\n';
    } else if (!settings_.rerun_command.empty()) {
      out_ << "rerun the failed checks with:\n    " << settings_.rerun_command << " --exact";
      for (const CheckResult& failure : failures_) out_ << ' ' << shell_quoted(failure.name);
      out_ << "\n\n";
    }
  }

  // The verdict takes account of leftover processes when the settings say they count, so it can be
  // FAILED beside "0 failed"; the words about --fail-on-leftovers below then give the reason.
  const bool passed = run_passed(totals, settings_.fail_on_leftovers);
  out_ << "test result: " << outcome_word(passed ? Outcome::passed : Outcome::failed) << ". "
       << totals.passed << " passed, " << totals.failed << " failed, " << totals.filtered_out
       << " filtered out";
  // The count of checks not run appears only when the run was ended by fail-fast.
  if (totals.fail_fast_after) out_ << ", " << totals.not_run.size() << " not run";
  if (leftovers_fail_run(totals, settings_.fail_on_leftovers)) {
    out_ << ", processes left running (--fail-on-leftovers)";
  }
  out_ << "; finished in " << fixed_seconds(totals.duration, 2) << 's';
  if (settings_.strict_left_out > 0) out_ << "; " << strict_profile_note(settings_.strict_left_out);
  out_ << '\n';
  out_.flush();
}

void PrettyReporter::show_result(const CheckResult& result) {
  // Written in one go after the check has ended, so lines of checks that run at the same time do
  // not mix.
  out() << "check " << result.name << " ... " << outcome_word(result.outcome) << " ("
        << fixed_seconds(result.duration, 2) << "s)\n";
}

void TerseReporter::show_result(const CheckResult& result) {
  // No line feed follows, so the marks form one row in the order the checks finish; only a failure
  // is coloured.
  out() << (result.outcome == Outcome::passed ? "." : paint("F", Color::red, color()));
  marks_written_ = true;
}

void TerseReporter::end_results() {
  // A run without a single result has no row to end, and a line feed here would leave an extra
  // empty line.
  if (marks_written_) out() << '\n';
}

}  // namespace nerb::report
