/*
 * Writes what a check's transcript, timings, leftovers and time-out hold as JSON, through a writer
 * that the caller owns. Some functions write one complete value, to stand after a key or in an
 * array; others write keys with their values and need an object already open. Each function closes
 * what it opens, so calls can be chained as long as a key is followed by exactly one value. A
 * member that does not apply is mostly left out, while null marks a value that was looked for and
 * not had. Times are measured from an origin through running_between, so that they share one
 * clock.
 */
#include "report/json_records.h"

#include <algorithm>

#include "platform/stopped_time.h"
#include "report/expectation.h"
#include "report/observation_text.h"
#include "report/stream_excerpt.h"
#include "report/time_limit_cause.h"
#include "report/timeline.h"
#include "report/transcript_text.h"

namespace nerb::report {
namespace {

// Null means the stream was not read, while a stream that stayed empty is written as "" with a
// byte count of 0. For the name "stdout" the members are "stdout" and "stdout_bytes", joined by
// "stdout_tail" and "stdout_left_out" when the excerpt is not whole.
void write_stream(JsonWriter& json, const std::string& name, const SharedBytes& bytes) {
  json.key(name);
  if (!bytes) {
    json.null();
    return;
  }
  const StreamExcerpt excerpt = excerpt_of(*bytes, kReportedOfAStream);
  json.string(excerpt.head).field(name + "_bytes", excerpt.total);
  if (excerpt.whole()) return;
  // The middle is left out: the head above, the tail here, the count between them.
  json.field(name + "_tail", excerpt.tail).field(name + "_left_out", excerpt.left_out);
  // Reached only for a cut excerpt. It tells a stream whose capture itself passed its bound from
  // one that was shortened just for the report.
  if (bytes->passed_bound()) json.field(name + "_bound_passed", true);
}

// When the suite read the stream's first and last bytes, in running milliseconds from
// `origin`; null for a stream that stayed empty or was not read.
void write_byte_times(JsonWriter& json, const std::string& name, const SharedBytes& bytes,
                      std::chrono::steady_clock::time_point origin) {
  // Both keys are written in either case, so a reader finds null and not a missing member. A
  // stream that was not read takes the same path as one without a recorded time.
  for (const auto& [key, at] :
       {std::pair{name + "_first_byte_ms", bytes ? bytes->first_byte_at() : std::nullopt},
        std::pair{name + "_last_byte_ms", bytes ? bytes->last_byte_at() : std::nullopt}}) {
    json.key(key);
    if (at) {
      json.number(whole_ms(platform::running_between(origin, *at)));
    } else {
      json.null();
    }
  }
}

// Writes its own key, so it belongs inside an open object and not in an array.
void write_position(JsonWriter& json, std::string_view key, const TextPosition& at) {
  json.key(key).begin_object();
  json.field("offset", at.offset).field("line", at.line).field("column", at.column);
  json.end_object();
}

void write_context(JsonWriter& json, std::string_view key, const TextContext& context) {
  json.key(key).begin_object();
  json.field("before", context.before).field("after", context.after);
  json.field("cut_before", context.cut_before).field("cut_after", context.cut_after);
  json.end_object();
}

// Writes the object without a key, since it serves both as an element of the "judged" array and as
// the value of an expectation's "judged" member. Run 0 stands for no run number and is left out.
void write_source(JsonWriter& json, const TextSource& source) {
  json.begin_object();
  if (source.run != 0) json.field("run", source.run);
  json.field("stream", stream_word(source.stream));
  json.field("first_byte", source.first_byte).field("byte_count", source.byte_count);
  json.end_object();
}

// The kind decides which other members are filled, so only those of the kind at hand are written
// and a reader has to look at "kind" first. A stored copy is found by folder and file and carries
// no run.
void write_compared_text(JsonWriter& json, std::string_view key, const ComparedText& text) {
  json.key(key).begin_object().field("kind", compared_text_kind_name(text.kind));
  switch (text.kind) {
    case ComparedTextKind::sent_body:
      if (text.run != 0) json.field("run", text.run);
      break;
    case ComparedTextKind::handed_out:
      if (text.run != 0) json.field("run", text.run);
      json.field("stream", stream_word(text.stream));
      json.field("line_ends_folded", text.line_ends_folded);
      json.field("up_to_reply_to", text.up_to_reply_to);
      break;
    case ComparedTextKind::stored_copy:
      json.field("folder", text.folder).field("file", text.file);
      break;
  }
  json.end_object();
}

// Gives the difference twice over: as data for programs, and as the names and the "in_words"
// sentence for people. Both come from the same TextDifference, so the two forms describe one and
// the same place.
void write_difference(JsonWriter& json, const TextDifference& difference) {
  json.begin_object();
  json.field("expected", compared_text_name(difference.expected_text));
  json.field("tool", compared_text_name(difference.tool_text));
  write_compared_text(json, "expected_text", difference.expected_text);
  write_compared_text(json, "tool_text", difference.tool_text);
  json.field("expected_bytes", difference.expected_size).field("tool_bytes", difference.tool_size);
  write_position(json, "expected_at", difference.expected_at);
  write_position(json, "tool_at", difference.tool_at);
  write_context(json, "expected_context", difference.expected_context);
  write_context(json, "tool_context", difference.tool_context);
  json.field("line_edit", line_edit_name(difference.line_edit));
  // Without a line edit these two members have no meaning, so they are left out instead of being
  // written as 0 and "".
  if (difference.line_edit != LineEdit::none) {
    json.field("edited_line", difference.edited_line).field("edited_text", difference.edited_text);
  }
  json.field("in_words", difference_words(difference));
  json.end_object();
}

// An entry's size is written for files alone and its target for links alone. The content is tested
// for presence and not for length, so an empty file that was shown has "content" as "", while one
// that was not shown has no such member.
void write_listing(JsonWriter& json, const FolderListing& listing) {
  json.begin_object().field("path", listing.root).key("entries").begin_array();
  for (const ListedEntry& entry : listing.entries) {
    json.begin_object().field("path", entry.path).field("type", entry_kind_name(entry.kind));
    if (entry.kind == EntryKind::file) json.field("size", entry.size);
    if (entry.kind == EntryKind::link) json.field("target", entry.link_target);
    json.field("written_by", written_by_name(entry.by));
    if (entry.content) json.field("content", *entry.content);
    if (!entry.not_shown.empty()) json.field("content_not_shown", entry.not_shown);
    if (!entry.error.empty()) json.field("error", entry.error);
    json.end_object();
  }
  json.end_array().field("more", listing.more).field("stopped_counting", listing.stopped_counting);
  json.end_object();
}

// Without an origin there is nothing to measure from, so the start, the end and the byte times are
// left out; the duration needs no origin and is written regardless. Members that depend on how the
// run ended appear only for that end, so "state" has to be read first.
void write_run(JsonWriter& json, const ProgramRun& run,
               std::optional<std::chrono::steady_clock::time_point> origin) {
  json.begin_object().field("kind", run_kind_name(run.kind));
  json.strings("argv", run.argv).field("command_line", command_line(run.argv));
  // Who its process was, so that a leftover's parents and group can be matched with it.
  if (run.process) json.field("pid", run.process->pid);
  json.key("set_variables").begin_object();
  for (const platform::EnvVar& var : run.set_vars) json.field(var.name, var.value);
  json.end_object().strings("removed_variables", run.removed_vars);
  json.key("stdin");
  // Null says that no input was given; an input of no bytes is written as "" with "stdin_bytes" 0.
  if (run.input) {
    json.string(*run.input).field("stdin_bytes", run.input->size());
  } else {
    json.null();
  }
  json.field("state", run_end_name(run.end));
  // The status is written only for a run that exited, so that an unset one is not taken for an
  // exit code of 0. Signal 0 means no signal.
  if (run.end == RunEnd::exited) {
    json.field("exit_status", run.status.describe()).field("exit_code", run.status.code);
    if (run.status.signal != 0) json.field("signal", run.status.signal);
  }
  // The one error field of a run serves two ends: for a failed launch it is the launch error, for
  // a stopped run the reason for stopping it.
  if (run.end == RunEnd::launch_error) json.field("launch_error", run.error);
  if (run.end == RunEnd::stopped) {
    json.field("stopped_by", run.stopped_how).field("stop_reason", run.error);
  }
  if (origin) {
    json.key("started_at").seconds(platform::running_between(*origin, run.started));
    // A run can have a start without a recorded end, and then only "started_at" is written.
    if (run.ended_at) {
      json.key("ended_at").seconds(platform::running_between(*origin, *run.ended_at));
    }
  }
  json.field("stopped_by_check", run.stopped_by_check)
      .field("ended_by_harness", run.ended_by_harness);
  json.key("duration").seconds(run.duration);
  write_stream(json, "stdout", run.out);
  if (origin) write_byte_times(json, "stdout", run.out, *origin);
  write_stream(json, "stderr", run.err);
  if (origin) write_byte_times(json, "stderr", run.err, *origin);
  // These three are written only when they hold, so a reader takes a missing member as the usual
  // case and not as unknown.
  if (run.output_partial) json.field("stdout_partial", true);
  if (run.out_read_by_suite) json.field("stdout_read_by", "suite");
  if (run.err_read_by_suite) json.field("stderr_read_by", "suite");
  json.end_object();
}

// The end of a stream that a time-out's message quotes, with all the stream held.
void write_stream_end(JsonWriter& json, const std::string& name, const SharedBytes& bytes) {
  // A stream that was not read adds no members here, unlike in write_stream, which writes null.
  // For a stream of 2000 bytes the count is 2000 and the end holds the last 512.
  if (!bytes) return;
  json.field(name + "_bytes", bytes->total()).field(name + "_end", stream_end(*bytes));
}

// A typed fact as data, beside its words; times on the check's running clock.
void write_observation(JsonWriter& json, const Observation& fact,
                       std::chrono::steady_clock::time_point origin) {
  // The cast cuts towards zero, so 1,999,999 nanoseconds become 1 ms.
  const auto ms = [](std::chrono::nanoseconds span) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
  };
  json.begin_object().field("kind", observation_kind_name(fact.kind));
  // The moment, the run and the stream are common to the kinds of facts, yet each may be missing:
  // a fact without a moment has no "at_ms", and run 0 is left out.
  if (fact.at) json.field("at_ms", ms(platform::running_between(origin, *fact.at)));
  if (fact.run != 0) json.field("run", fact.run);
  if (fact.stream) json.field("stream", stream_word(*fact.stream));
  // Several fields of a fact change their meaning with its kind, and the member's name says which
  // one applies: the span is a settling time, a deadline or a time stopped, and the count is a
  // number of files or of bytes. A new kind needs its own case here, or its record holds only the
  // common members and the words.
  switch (fact.kind) {
    case ObservationKind::tag_on_other_stream:
    case ObservationKind::other_tag:
      json.field("tag", fact.tag);
      if (!fact.found.empty()) json.field("found", fact.found);
      if (fact.read_stream) json.field("read_stream", stream_word(*fact.read_stream));
      break;
    case ObservationKind::perch_seen:
    case ObservationKind::settle_ended:
    case ObservationKind::late_perch_look:
      json.field("perch", fact.perch).field("seen", perch_seen_name(fact.seen));
      // The kinds that share this case differ in one thing: a perch that was merely seen has no
      // settling time to report.
      if (fact.kind != ObservationKind::perch_seen) json.field("settle_ms", ms(fact.span));
      if (fact.marker_time) {
        json.field("marker_file_time_ms", ms(platform::running_between(origin, *fact.marker_time)));
      }
      break;
    case ObservationKind::output_arrived:
    case ObservationKind::wake_deadline:
      if (fact.kind == ObservationKind::wake_deadline) json.field("deadline_ms", ms(fact.span));
      // Either distance can be missing, and each is written only when it is known.
      if (fact.after_send) json.field("after_send_ms", ms(*fact.after_send));
      if (fact.after_exit) json.field("after_exit_ms", ms(*fact.after_exit));
      break;
    case ObservationKind::perch_still_listed:
      json.field("perch", fact.perch).field("after", fact.after);
      break;
    case ObservationKind::perches_named_wrong:
      json.strings("perches", fact.perches).field("should_name", fact.should_name);
      break;
    case ObservationKind::no_stored_copy:
      json.field("folder", fact.folder);
      break;
    case ObservationKind::stored_copies_not_compared:
      json.field("folder", fact.folder).field("files", fact.count);
      break;
    case ObservationKind::stored_copy_whole:
    case ObservationKind::stored_copy_handed_out:
      json.field("folder", fact.folder).field("file", fact.file).field("bytes", fact.count);
      if (fact.kind == ObservationKind::stored_copy_whole) {
        json.field("loss_at_hand_out", fact.loss_at_hand_out);
      }
      break;
    case ObservationKind::exit_code:
      json.field("exit_code", fact.code).field("expected_exit_code", fact.expected_code);
      break;
    case ObservationKind::suite_stopped:
    case ObservationKind::suite_continued:
      json.field("stopped_ms", ms(fact.span));
      break;
    case ObservationKind::streams_at_exit:
      // The pairs hold pointers to the two streams, so the first star reaches the shared bytes and
      // the test asks whether there are any. Null again means not read, and 0 means read and
      // empty.
      for (const auto& [name, bytes] :
           {std::pair{"stdout_bytes", &fact.out}, std::pair{"stderr_bytes", &fact.err}}) {
        json.key(name);
        if (*bytes) {
          json.number((*bytes)->total());
        } else {
          json.null();
        }
      }
      break;
    case ObservationKind::output_bound_passed:
      json.field("kept_bytes", fact.kept).field("written_bytes", fact.written);
      break;
    case ObservationKind::end_against_start:
      // Both runs are written in the same shape and with times from the same origin, so that
      // "ended" and "started" can be compared directly.
      for (const auto& [name, run] :
           {std::pair{"ended", &fact.ended}, std::pair{"started", &fact.started}}) {
        json.key(name).begin_object().field("run", run->run).strings("args", run->args);
        json.field("at_ms", ms(platform::running_between(origin, run->at))).end_object();
      }
      break;
  }
  // The words are made from the same fact and origin as the data above. A fact may have a timeline
  // line, a sentence, both or neither.
  const ObservationWords words = observation_words(fact, origin);
  if (words.timeline) json.field("timeline_line", *words.timeline);
  if (words.observed) json.field("sentence", *words.observed);
  json.end_object();
}

// What is wanted decides the members: needles for present and absent, a size and perhaps a run for
// a whole body, a path for something at a place. The "line" at the end is the same text that the
// "expected" array gives.
void write_expectation(JsonWriter& json, const Expectation& expectation) {
  json.begin_object().field("want", want_name(expectation.want));
  switch (expectation.want) {
    case Want::present:
    case Want::absent:
      json.strings("needles", expectation.needles);
      break;
    case Want::whole_body:
      if (expectation.body_run != 0) json.field("body_run", expectation.body_run);
      json.field("body_bytes", expectation.body_bytes);
      break;
    case Want::something_at:
      json.field("path", expectation.path);
      break;
  }
  if (expectation.judged) {
    json.key("judged");
    write_source(json, *expectation.judged);
  }
  json.field("line", expectation_line(expectation));
  json.end_object();
}

}  // namespace

// Writes an array even when there are no runs. The origin is passed on unchanged, and without one
// the runs carry no times of their own.
void write_transcript_json(JsonWriter& json, const std::vector<ProgramRun>& runs,
                           std::optional<std::chrono::steady_clock::time_point> origin) {
  json.begin_array();
  for (const ProgramRun& run : runs) write_run(json, run, origin);
  json.end_array();
}

// Adds members to an object that the caller has open and closes nothing of the caller's. A section
// with nothing in it is left out whole, key included, so a missing "facts" means that there were
// none.
void write_failure_details_json(JsonWriter& json, const Transcript& transcript) {
  const std::vector<std::string> observed = transcript.observed();
  if (!observed.empty()) json.strings("observed", observed);
  if (const std::string contract = transcript.contract(); !contract.empty()) {
    json.field("contract", contract);
  }
  const std::vector<TimelineEntry> entries = timeline(transcript);
  if (!entries.empty()) {
    json.key("timeline").begin_array();
    for (const TimelineEntry& entry : entries) {
      json.begin_object().field("at_ms", entry.at_ms).field("what", entry.what).end_object();
    }
    json.end_array();
  }
  const std::vector<Observation> facts = transcript.observations();
  if (!facts.empty()) {
    json.key("facts").begin_array();
    for (const Observation& fact : facts) write_observation(json, fact, transcript.origin());
    json.end_array();
  }
  const std::vector<Expectation> expectations = transcript.expectations();
  if (!expectations.empty()) {
    json.key("expected").begin_array();
    for (const Expectation& expectation : expectations) json.string(expectation_line(expectation));
    json.end_array();
    // The texts judged alone, as the reports have given them, then each expectation whole.
    bool any_judged = false;
    // The array is opened at the first judged text and closed only if it was opened, so no empty
    // "judged" appears. It skips expectations without one: if only the second of three was judged,
    // the array has one element, and its position does not match "expected". The "expectations"
    // array keeps each text with its expectation.
    for (const Expectation& expectation : expectations) {
      if (!expectation.judged) continue;
      if (!any_judged) json.key("judged").begin_array();
      any_judged = true;
      write_source(json, *expectation.judged);
    }
    if (any_judged) json.end_array();
    json.key("expectations").begin_array();
    for (const Expectation& expectation : expectations) write_expectation(json, expectation);
    json.end_array();
  }
  const std::vector<TextDifference> differences = transcript.differences();
  if (!differences.empty()) {
    json.key("differences").begin_array();
    for (const TextDifference& difference : differences) write_difference(json, difference);
    json.end_array();
  }
  const std::vector<FolderListing> listings = transcript.sandbox_listings();
  if (!listings.empty()) {
    json.key("sandbox_homes").begin_array();
    for (const FolderListing& listing : listings) write_listing(json, listing);
    json.end_array();
  }
}

// Also adds members to an open object. The transcript is written even when it has no runs, while
// the notes are left out when there are none.
void write_transcript_members_json(JsonWriter& json, const Transcript& transcript) {
  json.key("transcript");
  write_transcript_json(json, transcript.runs(), transcript.origin());
  const std::vector<std::string> notes = transcript.notes();
  if (!notes.empty()) json.strings("notes", notes);
}

void write_margins_json(JsonWriter& json, const std::vector<TimingMargin>& margins) {
  json.begin_array();
  for (const TimingMargin& margin : margins) {
    json.begin_object().field("step", margin.step);
    // The "used_ms" key is left waiting for its value, which each branch below must supply first.
    json.field("allowance_ms", whole_ms(margin.allowance)).key("used_ms");
    if (margin.used) {
      json.number(whole_ms(*margin.used)).field("left_ms", whole_ms(margin_left(margin)));
    } else {
      // A margin that was never measured has null for both what was used and what was left, so
      // that it cannot be read as a step that took 0 ms.
      json.null().key("left_ms").null();
    }
    json.end_object();
  }
  json.end_array();
}

// The threshold is written beside the time so that a record can be understood without knowing the
// constant; the tally below writes the same one.
void write_slow_step_json(JsonWriter& json, const ToolStep& step) {
  json.begin_object().field("run", step.run).field("background", step.background);
  json.field("after_run", step.after).field("took_ms", whole_ms(step.took));
  json.field("threshold_ms", whole_ms(kSlowStep)).field("text", step_text(step)).end_object();
}

// Sums up the repeated runs of a check. The "messages" and "margins" arrays are written even when
// empty, while the slowest step, the counts of what was left out and the kept homes appear only
// when there is something to tell.
void write_tally_json(JsonWriter& json, const RepeatTally& tally) {
  json.begin_object().field("runs", tally.runs).field("failed", tally.failed);
  if (tally.slow) {
    const SlowSpread& slow = *tally.slow;
    json.key("slowest_step").begin_object().field("runs", slow.runs);
    json.field("slow_runs", slow.slow_runs).field("threshold_ms", whole_ms(kSlowStep));
    json.field("least_ms", whole_ms(slow.least)).field("median_ms", whole_ms(slow.median));
    json.field("most_ms", whole_ms(slow.most)).field("slowest", slow.most_text);
    json.field("in_words", slow_spread_text(slow)).end_object();
  }
  json.key("messages").begin_array();
  for (const RepeatedMessage& message : tally.messages) {
    json.begin_object().field("message", shown_message(tally, message)).key("runs").begin_array();
    // The numbers of the runs that gave this message are listed one by one, so a reader can tell
    // which runs failed alike and not only how many.
    for (const std::size_t run : message.runs) json.number(run);
    json.end_array();
    // Only a message that carries a difference gets its size and the place of the first
    // difference.
    if (message.difference) {
      const MessageDifference& difference = *message.difference;
      json.field("size", difference.size).key("first_difference").begin_object();
      json.field("offset", difference.at.offset).field("line", difference.at.line);
      json.field("column", difference.at.column);
      json.field("before", difference.context.before).field("after", difference.context.after);
      json.end_object();
    }
    // The run itself stands once, in the failed event's own fields (its "transcript_run").
    if (message.first_run) json.field("first_run", message.first_run_number);
    json.end_object();
  }
  json.end_array();
  // Both counts hang on the number of messages left out, so they appear together or not at all.
  if (tally.messages_left_out > 0) {
    json.field("messages_left_out", tally.messages_left_out)
        .field("runs_left_out", tally.runs_left_out);
  }
  if (!tally.kept_homes.empty()) {
    json.key("kept_homes").begin_array();
    for (const KeptHome& home : tally.kept_homes) {
      json.begin_object().field("run", home.run).field("path", home.path).end_object();
    }
    json.end_array();
  }
  json.key("margins").begin_array();
  for (const MarginSpread& spread : tally.margins) {
    json.begin_object().field("step", spread.step);
    json.field("allowance_ms", whole_ms(spread.allowance));
    json.field("seen", spread.seen).field("not_seen", spread.not_seen);
    // With no run having seen the step, there is no least, median or most to give. The members are
    // then left out, and "seen" 0 explains why.
    if (spread.seen > 0) {
      json.field("least_used_ms", whole_ms(spread.least))
          .field("median_used_ms", whole_ms(spread.median))
          .field("most_used_ms", whole_ms(spread.most))
          .field("least_left_ms", whole_ms(spread_left(spread)));
    }
    json.end_object();
  }
  json.end_array().end_object();
}

// Writes the "leftovers" key itself and so needs an open object. The array is there even when
// nothing was left over.
void write_leftovers_json(JsonWriter& json, const std::vector<Leftover>& leftovers) {
  json.key("leftovers").begin_array();
  for (const Leftover& leftover : leftovers) {
    json.begin_object().field("check", leftover.check).field("count", leftover.count);
    json.field("not_ended", leftover.not_ended).key("processes").begin_array();
    // Only the first processes up to the limit are written in full; the rest are counted in
    // "not_listed" below.
    const std::size_t listed = std::min(leftover.processes.size(), kListedLeftProcesses);
    for (std::size_t i = 0; i < listed; ++i) {
      const LeftProcess& process = leftover.processes[i];
      // A process sets its own command line and names its own program: kept as data, bounded.
      json.begin_object().field("pid", process.pid);
      json.field("command_line", shortened(process.command_line, kReportedOfACommandLine));
      json.field("executable", shortened(process.executable, kReportedOfACommandLine));
      json.field("executable_differs", process.executable_differs);
      json.field("from", left_from_name(process.from));
      // The run it came from, when that was told; else the ones it may have come from.
      const bool told = process.from != LeftFrom::not_told && !process.runs.empty();
      json.field("run", told ? run_label(process.runs.front()) : std::string());
      json.key("may_have_come_from").begin_array();
      // The two members exclude each other: when the run was told, this array stays empty, and
      // otherwise "run" is "" and the candidates stand here. Both are written in either case, so
      // the shape of a record stays the same.
      if (!told) {
        for (const RunRef& run : process.runs) json.string(run_label(run));
      }
      json.end_array();
      json.field("ended", process.ended).end_object();
    }
    json.end_array();
    // Adds the processes held but cut off here to those the leftover itself counts as not listed:
    // with 12 held, 8 of them written and 3 counted, the number is 12 - 8 + 3 = 7. The subtraction
    // cannot wrap, since the number written is at most the number held.
    if (const std::size_t more = leftover.processes.size() - listed + leftover.not_listed;
        more > 0) {
      json.field("not_listed", more);
    }
    json.end_object();
  }
  json.end_array();
}

void write_time_limit_json(JsonWriter& json, const TimeLimitPassed& passed) {
  json.begin_object().field("limit_s", passed.limit.count());
  json.field("stopped_processes", passed.stopped_processes).key("in_flight");
  // The "in_flight" key is already written, so null is its value. This way out has to close the
  // outer object itself, and it also leaves out "observed".
  if (!passed.in_flight) {
    json.null().end_object();
    return;
  }
  const ProgramRun& run = *passed.in_flight;
  json.begin_object().field("kind", run_kind_name(run.kind));
  json.strings("argv", run.argv).field("command_line", command_line(run.argv));
  // Measured up to the moment the limit passed, not up to the end of the winding down, so the time
  // the check took to stop is not counted as the run's.
  json.key("ran_for").seconds(platform::running_between(run.started, passed.when));
  // How the run stood once its check had wound down, a moment after the limit.
  const ProgramRun* after = wound_down_run(passed);
  // When the run is not found among those of the wound-down check, it is reported as still in
  // flight, and nothing is said of its streams. The pointer leads into the passed record and is
  // valid only as long as that is.
  json.field("state",
             after != nullptr ? run_end_name(after->end) : run_end_name(RunEnd::in_flight));
  if (after != nullptr) {
    write_stream_end(json, "stdout", after->out);
    write_stream_end(json, "stderr", after->err);
    // Present only when the child had ended by itself before the run did, which tells a tool that
    // hung from one whose output was held open by something it had started.
    if (after->ended_before) json.field("ended_before", after->ended_before->describe());
  }
  json.end_object();
  // The cause is worked out from the whole record, and the member is left out when none could be
  // told.
  if (const auto cause = time_limit_cause(passed)) json.field("observed", *cause);
  json.end_object();
}

}  // namespace nerb::report
