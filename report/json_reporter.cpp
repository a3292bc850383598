#include "harness/json_reporter.h"

#include "harness/duration_text.h"
#include "harness/folder_listing_text.h"
#include "harness/repeated_failures.h"
#include "harness/stream_excerpt.h"
#include "harness/text_escape.h"
#include "harness/transcript_text.h"

namespace nerb::harness {
namespace {

std::string_view kind_name(RunKind kind) {
  switch (kind) {
    case RunKind::cleanup:
      return "cleanup";
    case RunKind::background:
      return "background";
    case RunKind::to_completion:
      break;
  }
  return "run";
}

std::string_view end_name(RunEnd end) {
  switch (end) {
    case RunEnd::exited:
      return "exited";
    case RunEnd::launch_error:
      return "launch_error";
    case RunEnd::still_running:
      return "still_running";
    case RunEnd::stopped:
      return "stopped";
    case RunEnd::in_flight:
      break;
  }
  return "in_flight";
}

void write_stream(std::ostream& out, std::string_view name, const SharedBytes& bytes) {
  out << ",\"" << name << "\":";
  if (!bytes) {
    out << "null";
    return;
  }
  const StreamExcerpt excerpt = excerpt_of(*bytes, kReportedOfAStream);
  write_json_string(out, excerpt.head);
  out << ",\"" << name << "_bytes\":" << excerpt.total;
  if (excerpt.whole()) return;
  // The middle is left out: the head above, the tail here, the count between them.
  out << ",\"" << name << "_tail\":";
  write_json_string(out, excerpt.tail);
  out << ",\"" << name << "_left_out\":" << excerpt.left_out;
  if (bytes->passed_bound()) out << ",\"" << name << "_bound_passed\":true";
}

// `,"key":[...]`: a field holding a list of strings.
template <typename Strings>
void write_string_list(std::ostream& out, std::string_view key, const Strings& strings) {
  out << ",\"" << key << "\":[";
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i > 0) out << ',';
    write_json_string(out, strings[i]);
  }
  out << ']';
}

void write_position(std::ostream& out, std::string_view key, const TextPosition& at) {
  out << ",\"" << key << R"(":{"offset":)" << at.offset << R"(,"line":)" << at.line
      << R"(,"column":)" << at.column << '}';
}

void write_context(std::ostream& out, std::string_view key, const TextContext& context) {
  out << ",\"" << key << R"(":{"before":)";
  write_json_string(out, context.before);
  out << R"(,"after":)";
  write_json_string(out, context.after);
  out << R"(,"cut_before":)" << (context.cut_before ? "true" : "false") << R"(,"cut_after":)"
      << (context.cut_after ? "true" : "false") << '}';
}

void write_differences(std::ostream& out, const std::vector<TextDifference>& differences) {
  out << R"(,"differences":[)";
  for (std::size_t i = 0; i < differences.size(); ++i) {
    const TextDifference& difference = differences[i];
    if (i > 0) out << ',';
    out << R"({"expected":)";
    write_json_string(out, difference.expected_what);
    out << R"(,"tool":)";
    write_json_string(out, difference.tool_what);
    out << R"(,"expected_bytes":)" << difference.expected_size << R"(,"tool_bytes":)"
        << difference.tool_size;
    write_position(out, "expected_at", difference.expected_at);
    write_position(out, "tool_at", difference.tool_at);
    write_context(out, "expected_context", difference.expected_context);
    write_context(out, "tool_context", difference.tool_context);
    out << '}';
  }
  out << ']';
}

void write_listing(std::ostream& out, const FolderListing& listing) {
  out << R"({"path":)";
  write_json_string(out, listing.root);
  out << R"(,"entries":[)";
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const ListedEntry& entry = listing.entries[i];
    if (i > 0) out << ',';
    out << R"({"path":)";
    write_json_string(out, entry.path);
    out << R"(,"type":")" << entry_kind_name(entry.kind) << '"';
    if (entry.kind == EntryKind::file) out << R"(,"size":)" << entry.size;
    if (entry.kind == EntryKind::link) {
      out << R"(,"target":)";
      write_json_string(out, entry.link_target);
    }
    out << R"(,"written_by":)"
        << (entry.by == WrittenBy::tool    ? R"("tool")"
            : entry.by == WrittenBy::check ? R"("check")"
                                           : R"("check_then_changed")");
    if (entry.content) {
      out << R"(,"content":)";
      write_json_string(out, *entry.content);
    }
    if (!entry.not_shown.empty()) {
      out << R"(,"content_not_shown":)";
      write_json_string(out, entry.not_shown);
    }
    if (!entry.error.empty()) {
      out << R"(,"error":)";
      write_json_string(out, entry.error);
    }
    out << '}';
  }
  out << R"(],"more":)" << listing.more << R"(,"stopped_counting":)"
      << (listing.stopped_counting ? "true" : "false") << '}';
}

}  // namespace

void write_transcript_json(std::ostream& out, const std::vector<ProgramRun>& runs,
                           std::optional<std::chrono::steady_clock::time_point> origin) {
  out << '[';
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ProgramRun& run = runs[i];
    if (i > 0) out << ',';
    out << R"({"kind":")" << kind_name(run.kind) << R"(","argv":[)";
    for (std::size_t k = 0; k < run.argv.size(); ++k) {
      if (k > 0) out << ',';
      write_json_string(out, run.argv[k]);
    }
    out << R"(],"command_line":)";
    write_json_string(out, command_line(run.argv));
    out << R"(,"set_variables":{)";
    for (std::size_t k = 0; k < run.set_vars.size(); ++k) {
      if (k > 0) out << ',';
      write_json_string(out, run.set_vars[k].name);
      out << ':';
      write_json_string(out, run.set_vars[k].value);
    }
    out << R"(},"removed_variables":[)";
    for (std::size_t k = 0; k < run.removed_vars.size(); ++k) {
      if (k > 0) out << ',';
      write_json_string(out, run.removed_vars[k]);
    }
    out << R"(],"stdin":)";
    if (run.input) {
      write_json_string(out, *run.input);
      out << R"(,"stdin_bytes":)" << run.input->size();
    } else {
      out << "null";
    }
    out << R"(,"state":")" << end_name(run.end) << '"';
    if (run.end == RunEnd::exited) {
      out << R"(,"exit_status":)";
      write_json_string(out, run.status.describe());
      out << R"(,"exit_code":)" << run.status.code;
      if (run.status.signal != 0) out << R"(,"signal":)" << run.status.signal;
    }
    if (run.end == RunEnd::launch_error) {
      out << R"(,"launch_error":)";
      write_json_string(out, run.error);
    }
    if (run.end == RunEnd::stopped) {
      out << R"(,"stopped_by":)";
      write_json_string(out, run.stopped_how);
      out << R"(,"stop_reason":)";
      write_json_string(out, run.error);
    }
    if (origin) {
      out << R"(,"started_at":)" << plain_seconds(run.started - *origin);
      if (run.ended_at) out << R"(,"ended_at":)" << plain_seconds(*run.ended_at - *origin);
    }
    out << R"(,"stopped_by_check":)" << (run.stopped_by_check ? "true" : "false")
        << R"(,"ended_by_harness":)" << (run.ended_by_harness ? "true" : "false")
        << R"(,"duration":)" << plain_seconds(run.duration);
    write_stream(out, "stdout", run.out);
    write_stream(out, "stderr", run.err);
    if (run.output_partial) out << R"(,"stdout_partial":true)";
    if (run.out_read_by_suite) out << R"(,"stdout_read_by":"suite")";
    if (run.err_read_by_suite) out << R"(,"stderr_read_by":"suite")";
    out << '}';
  }
  out << ']';
}

void JsonReporter::run_started(std::size_t check_count, std::size_t) {
  out_ << R"({"type":"suite","event":"started","test_count":)" << check_count;
  if (!settings_.version.empty()) {
    out_ << R"(,"version":)";
    write_json_string(out_, settings_.version);
  }
  if (!settings_.tool_path.empty()) {
    out_ << R"(,"tool":)";
    write_json_string(out_, settings_.tool_path);
    out_ << R"(,"tool_source":)";
    write_json_string(out_, settings_.tool_source);
  }
  out_ << "}\n";
  out_.flush();
}

void JsonReporter::check_started(std::string_view name) {
  out_ << R"({"type":"test","event":"started","name":)";
  write_json_string(out_, name);
  out_ << "}\n";
  out_.flush();
}

void JsonReporter::check_finished(const CheckResult& result) {
  const bool passed = result.outcome == Outcome::passed;
  if (!passed) failures_.push_back(result);
  out_ << R"({"type":"test","name":)";
  write_json_string(out_, result.name);
  out_ << R"(,"event":)" << (passed ? R"("ok")" : R"("failed")") << R"(,"exec_time":)"
       << plain_seconds(result.duration);
  if (!passed) {
    out_ << R"(,"message":)";
    write_json_string(out_, result.message);
    // Where libtest puts a failure's text, for the converters that read it there.
    out_ << R"(,"stdout":")";
    write_json_string_content(out_, result.message);
    if (!result.message.view().ends_with('\n')) out_ << "\\n";
    out_ << '"';
  }
  if (!passed && result.transcript) {
    const std::vector<std::string> expected = result.transcript->expected();
    if (!expected.empty()) {
      write_string_list(out_, "expected", expected);
    }
    const std::vector<TextDifference> differences = result.transcript->differences();
    if (!differences.empty()) write_differences(out_, differences);
    const std::vector<FolderListing> listings = result.transcript->sandbox_listings();
    if (!listings.empty()) {
      out_ << R"(,"sandbox_homes":[)";
      for (std::size_t i = 0; i < listings.size(); ++i) {
        if (i > 0) out_ << ',';
        write_listing(out_, listings[i]);
      }
      out_ << ']';
    }
  }
  if (result.repeats) {
    out_ << R"(,"repeats":)";
    write_tally_json(out_, *result.repeats);
  }
  if (result.transcript) {
    const std::vector<TimingMargin> margins = result.transcript->margins();
    if (!margins.empty()) {
      out_ << R"(,"margins":)";
      write_margins_json(out_, margins);
    }
  }
  if (result.transcript && (!passed || settings_.show_output)) {
    out_ << R"(,"transcript":)";
    write_transcript_json(out_, result.transcript->runs(), result.transcript->origin());
    const std::vector<std::string> notes = result.transcript->notes();
    if (!notes.empty()) {
      write_string_list(out_, "notes", notes);
    }
  }
  out_ << "}\n";
  out_.flush();
}

void JsonReporter::run_finished(const RunTotals& totals) {
  const std::vector<std::string> notes = cleanup_notes(totals);
  for (const std::string& note : notes) err_ << "note: " << note << '\n';
  if (totals.interrupt) err_ << "note: interrupted " << interrupt_summary(totals) << '\n';
  const bool passed = totals.failed == 0 && !totals.interrupt;
  out_ << R"({"type":"suite","event":)" << (passed ? R"("ok")" : R"("failed")") << R"(,"passed":)"
       << totals.passed << R"(,"failed":)" << totals.failed << R"(,"ignored":0,"measured":0)"
       << R"(,"filtered_out":)" << totals.filtered_out << R"(,"exec_time":)"
       << plain_seconds(totals.duration);
  if (!notes.empty()) {
    write_string_list(out_, "notes", notes);
  }
  const std::vector<std::string> repeated = repeated_failure_notes(failures_);
  if (!repeated.empty()) {
    write_string_list(out_, "repeated_failures", repeated);
  }
  if (totals.interrupt) {
    out_ << R"(,"interrupted":)";
    write_json_string(out_, totals.interrupt->name);
    write_string_list(out_, "cut_short", totals.cut_short);
    out_ << R"(,"not_started":)" << totals.not_started;
  }
  out_ << "}\n";
  out_.flush();
}

}  // namespace nerb::harness
