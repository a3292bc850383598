/*
 * Writes a run as JSON, one object a line, for a program that follows the stream. Each event is
 * built from the arguments of its own call and flushed once its line is complete, so a check's
 * start can be read while the check still runs. Remarks for people go to err_, which leaves out_
 * with nothing but JSON.
 */
#include "harness/json_reporter.h"

#include "harness/duration_text.h"
#include "harness/text_escape.h"

namespace nerb::harness {

void JsonReporter::run_started(std::size_t check_count, std::size_t) {
  out_ << R"({"type":"suite","event":"started","test_count":)" << check_count << "}\n";
  out_.flush();
}

void JsonReporter::check_started(std::string_view name) {
  out_ << R"({"type":"test","event":"started","name":)" << json_string(name) << "}\n";
  out_.flush();
}

void JsonReporter::check_finished(const CheckResult& result) {
  const bool passed = result.outcome == Outcome::passed;
  out_ << R"({"type":"test","name":)" << json_string(result.name) << R"(,"event":)"
       << (passed ? R"("ok")" : R"("failed")") << R"(,"exec_time":)"
       << plain_seconds(result.duration);
  // The message is a key of the same object, so the line stays open until after it; a passed check
  // has no such key.
  if (!passed) {
    out_ << R"(,"message":)";
    write_json_string(out_, result.message);
  }
  out_ << "}\n";
  out_.flush();
}

void JsonReporter::run_finished(const RunTotals& totals) {
  const std::vector<std::string> notes = cleanup_notes(totals);
  for (const std::string& note : notes) err_ << "note: " << note << '\n';
  if (totals.interrupt) err_ << "note: interrupted " << interrupt_summary(totals) << '\n';
  // An interrupt makes the suite "failed" even when no check failed: 5 passed, 0 failed and an
  // interrupt gives "failed".
  const bool passed = totals.failed == 0 && !totals.interrupt;
  out_ << R"({"type":"suite","event":)" << (passed ? R"("ok")" : R"("failed")") << R"(,"passed":)"
       << totals.passed << R"(,"failed":)" << totals.failed << R"(,"filtered_out":)"
       << totals.filtered_out << R"(,"exec_time":)" << plain_seconds(totals.duration);
  if (!notes.empty()) {
    out_ << R"(,"notes":[)";
    for (std::size_t i = 0; i < notes.size(); ++i) {
      out_ << (i > 0 ? "," : "") << json_string(notes[i]);
    }
    out_ << ']';
  }
  // These three keys come together or not at all, so a reader can take "interrupted" as the sign
  // that the other two are there.
  if (totals.interrupt) {
    out_ << R"(,"interrupted":)" << json_string(totals.interrupt->name) << R"(,"cut_short":[)";
    for (std::size_t i = 0; i < totals.cut_short.size(); ++i) {
      out_ << (i > 0 ? "," : "") << json_string(totals.cut_short[i]);
    }
    out_ << R"(],"not_started":)" << totals.not_started;
  }
  out_ << "}\n";
  out_.flush();
}

}  // namespace nerb::harness
