/*
 * Turns the run's callbacks into a stream of events: a suite line at the start, a line as a check
 * starts and another as it finishes, and a closing suite line with the totals. Each callback
 * builds its object with a JsonWriter of its own, so no comma or nesting state passes between
 * lines, and then flushes, so a reader can follow a run in progress. What does pass between calls
 * is failures_, which check_finished fills and run_finished reads.
 */
#include "report/json_reporter.h"

#include <algorithm>

#include "report/failure_kind.h"
#include "report/json_records.h"
#include "report/json_writer.h"
#include "report/repeated_failures.h"
#include "report/slow_steps.h"

namespace nerb::report {

// The second count is left unnamed because run_finished writes the filtered-out figure from the
// totals.
void JsonReporter::run_started(std::size_t check_count, std::size_t) {
  JsonWriter json(out_);
  json.begin_object().field("type", "suite").field("event", "started");
  json.field("test_count", check_count);
  if (!settings_.version.empty()) json.field("version", settings_.version);
  if (!settings_.tool_path.empty()) {
    json.field("tool", settings_.tool_path).field("tool_source", settings_.tool_source);
  }
  json.end_object();
  out_ << '\n';
  out_.flush();
}

void JsonReporter::check_started(std::string_view name) {
  JsonWriter json(out_);
  json.begin_object().field("type", "test").field("event", "started").field("name", name);
  json.end_object();
  out_ << '\n';
  out_.flush();
}

void JsonReporter::check_finished(const CheckResult& result) {
  const bool passed = result.outcome == Outcome::passed;
  // A copy is kept, since the summary of repeated failures can only be written once the run is
  // over.
  if (!passed) failures_.push_back(result);
  // With --repeat, a failure shows its first failing run where a single run shows its one
  // run, so that a query reads the same fields either way; "repeats" adds the rest.
  const Transcript* shown = result.transcript.get();
  // Zero means that the transcript was not picked from the repeats; transcript_run is then left
  // out.
  std::size_t shown_run = 0;
  if (!passed && shown == nullptr && result.repeats) {
    for (const RepeatedMessage& message : result.repeats->messages) {
      // A message without a kept run is passed over for the next one. If none has a run, shown
      // stays null and the failure is written without details or transcript.
      if (!message.first_run) continue;
      shown = message.first_run.get();
      shown_run = message.first_run_number;
      break;
    }
  }
  JsonWriter json(out_);
  json.begin_object().field("type", "test").field("name", result.name);
  if (!result.group.empty()) json.field("group", result.group);
  json.field("event", passed ? "ok" : "failed").key("exec_time").seconds(result.duration);
  if (!passed) {
    // The same names as the JUnit report's type attribute.
    json.field("kind", failure_kind_name(result.failure_kind));
    json.field("message", result.message);
    // Where libtest puts a failure's text, for the converters that read it there.
    const std::string_view message = result.message;
    // The text always ends in a line break, without doubling one: "boom" becomes "boom\n", while
    // "boom\n" stays as it is.
    json.field("stdout",
               message.ends_with('\n') ? std::string(message) : std::string(message) + '\n');
    if (result.time_limit) {
      json.key("time_limit");
      write_time_limit_json(json, *result.time_limit);
    }
  }
  if (!passed && shown != nullptr) write_failure_details_json(json, *shown);
  if (result.repeats) {
    json.key("repeats");
    write_tally_json(json, *result.repeats);
  }
  // Margins come from the check's own transcript, not from shown, so a run picked from the repeats
  // adds none here; the tally carries its own.
  if (result.transcript) {
    const std::vector<TimingMargin> margins = result.transcript->margins();
    if (!margins.empty()) {
      json.key("margins");
      write_margins_json(json, margins);
    }
  }
  if (passed && result.transcript) {
    // A pass that took far longer than a working tool needs: the note, with its figure.
    const std::vector<ToolStep> steps = tool_steps(result.transcript->runs());
    if (const auto note = slow_pass_note(result.name, steps)) {
      json.field("slow_note", *note).key("slowest_step");
      // The dereference relies on a note being given only when steps has a slowest step.
      write_slow_step_json(json, *slowest_step(steps));
    }
  }
  // A failure shows its transcript whatever the settings; a pass does so only with show_output,
  // and then it is the check's own.
  if (shown != nullptr && (!passed || settings_.show_output)) {
    write_transcript_members_json(json, *shown);
    if (shown_run != 0) json.field("transcript_run", shown_run);
  }
  json.end_object();
  out_ << '\n';
  out_.flush();
}

void JsonReporter::run_finished(const RunTotals& totals) {
  const std::vector<std::string> notes = cleanup_notes(totals);
  for (const std::string& note : notes) err_ << "note: " << note << '\n';
  if (totals.interrupt) err_ << "note: interrupted " << interrupt_summary(totals) << '\n';
  if (totals.shortage) err_ << "error: " << shortage_summary(totals) << '\n';
  // The verdict depends on the fail_on_leftovers setting as well as the totals, so "event" should
  // not be derived from the failed count alone.
  const bool passed = run_passed(totals, settings_.fail_on_leftovers);
  JsonWriter json(out_);
  json.begin_object().field("type", "suite").field("event", passed ? "ok" : "failed");
  json.field("passed", totals.passed).field("failed", totals.failed);
  // Nothing here counts ignored or measured checks; the zeros keep the members that readers of
  // libtest's suite line expect.
  json.field("ignored", 0).field("measured", 0).field("filtered_out", totals.filtered_out);
  json.key("exec_time").seconds(totals.duration);
  if (settings_.strict_left_out > 0) json.field("strict_not_run", settings_.strict_left_out);
  if (!notes.empty()) json.strings("notes", notes);
  // One entry with named processes is enough to hand over the whole list; with none, the member is
  // absent rather than empty.
  const bool named = std::any_of(totals.leftovers.begin(), totals.leftovers.end(),
                                 [](const Leftover& left) { return !left.processes.empty(); });
  if (named) write_leftovers_json(json, totals.leftovers);
  const std::vector<std::string> repeated = repeated_failure_notes(failures_);
  if (!repeated.empty()) json.strings("repeated_failures", repeated);
  if (totals.fail_fast_after) {
    json.field("fail_fast_after", *totals.fail_fast_after).key("not_run").begin_array();
    for (const NotRun& check : totals.not_run) json.string(check.name);
    json.end_array();
  }
  if (totals.interrupt) {
    json.field("interrupted", totals.interrupt->name);
    json.strings("cut_short", totals.cut_short).field("not_started", totals.not_started);
  }
  if (totals.shortage) {
    json.key("resource_shortage").begin_object();
    json.field("resource", resource_name(totals.shortage->resource));
    json.field("check", totals.shortage->check).field("detail", totals.shortage->detail);
    json.end_object().field("not_started", totals.not_started);
  }
  json.end_object();
  out_ << '\n';
  out_.flush();
}

}  // namespace nerb::report
