#include "report/junit_reporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <streambuf>

#include "platform/host.h"
#include "report/duration_text.h"
#include "report/failure_detail_lines.h"
#include "report/repeated_failures.h"
#include "report/slow_steps.h"
#include "report/stream_excerpt.h"
#include "report/text_escape.h"
#include "report/time_limit_cause.h"
#include "report/transcript_text.h"
#include "report/whole_file.h"

namespace nerb::report {
namespace {

std::string attribute(std::string_view text) {
  return xml_escape(text, XmlPlace::attribute);
}

// Passes what is written on to `out` with the characters XML element content must not hold
// as they are escaped, so that a long transcript is escaped as it is written.
class XmlTextBuf : public std::streambuf {
 public:
  explicit XmlTextBuf(std::ostream& out) : out_(out) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    write_xml_escaped(out_, std::string_view(&ch, 1), XmlPlace::text);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    write_xml_escaped(out_, std::string_view(s, static_cast<std::size_t>(n)), XmlPlace::text);
    return n;
  }

 private:
  std::ostream& out_;
};

// "runs 2, 5 of 8 failed with this message; 6 passed": which runs a re-run element stands for.
std::string rerun_text(const RepeatTally& tally, const RepeatedMessage& message) {
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
  std::string text = message.runs.size() == 1 ? "run" : "runs";
  for (std::size_t i = 0; i < message.runs.size(); ++i) {
    text += i == 0 ? " " : ", ";
    text += std::to_string(message.runs[i]);
  }
  text += " of ";
  text += std::to_string(tally.runs);
  text += " failed with this message";
  if (tally.failed < tally.runs) {
    text += "; ";
    text += std::to_string(tally.runs - tally.failed);
    text += " passed";
  }
  return text;
}

// A repeated check's failing runs in the elements CI servers read for re-run tests: each
// distinct message as a flakyFailure when other runs passed, else as a rerunFailure. Either
// way the check counts as failed, by the failure or error element before them: a tool that
// fails now and then is faulty.
void write_reruns(std::ostream& xml, const RepeatTally& tally) {
  if (tally.runs < 2 || tally.failed == 0) return;
  const std::string_view element = tally.failed < tally.runs ? "flakyFailure" : "rerunFailure";
  for (const RepeatedMessage& message : tally.messages) {
    xml << "      <" << element << " message=\"" << attribute(shown_message(tally, message))
        << "\" type=\"" << failure_kind_name(message.kind) << "\"><stackTrace>";
    write_xml_escaped(xml, rerun_text(tally, message), XmlPlace::text);
    xml << "</stackTrace></" << element << ">\n";
  }
}

// The lines under a failure's message (failure_detail_lines.h), each on a line of its own.
void write_failure_details(std::ostream& xml, const Transcript& transcript) {
  for (const std::string& line : failure_block_lines(transcript)) {
    write_xml_escaped(xml, "\n" + line, XmlPlace::text);
  }
}

// A transcript whole, as the failure's text ends with `message`.
void write_transcript(std::ostream& text, const Transcript& transcript, std::string_view message) {
  write_transcript_text(text, transcript.runs(), transcript.notes(),
                        TranscriptLayout{"", kReportedOfAStream, transcript.origin(), message});
}

// The failure message and, where the suite observed one, the first thing it saw the tool do.
std::string headline(const CheckResult& result) {
  std::string text(result.message.view());
  if (!result.transcript) return text;
  const std::vector<std::string> observed = result.transcript->observed();
  if (observed.empty()) return text;
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  return text + observed.front();
}

// The group after the suite's name, so that viewers gather the checks by group.
std::string classname_of(std::string_view suite_name, std::string_view group) {
  std::string name(suite_name);
  if (!group.empty()) {
    name += '.';
    name += group;
  }
  return name;
}

bool is_error(FailureKind kind) {
  return kind != FailureKind::assertion;
}

}  // namespace

std::string junit_timestamp_now() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

void write_junit_xml(std::ostream& xml, std::string_view suite_name,
                     const std::vector<CheckResult>& results, const RunTotals& totals,
                     const JunitRun& run) {
  std::vector<const CheckResult*> in_order;
  std::size_t errors = 0;
  for (const CheckResult& result : results) {
    in_order.push_back(&result);
    if (result.outcome == Outcome::failed && is_error(result.failure_kind)) ++errors;
  }
  const std::size_t failures = totals.failed - std::min(totals.failed, errors);
  std::sort(in_order.begin(), in_order.end(),
            [](const CheckResult* a, const CheckResult* b) { return a->position < b->position; });
  const std::size_t tests = results.size() + totals.not_run.size();
  const std::string counts = "tests=\"" + std::to_string(tests) + "\" failures=\"" +
                             std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                             "\" skipped=\"" + std::to_string(totals.not_run.size()) +
                             "\" time=\"" + fixed_seconds(totals.duration, 3) + "\"";
  const std::string stamp =
      run.timestamp.empty() ? std::string() : " timestamp=\"" + attribute(run.timestamp) + "\"";
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" << attribute(suite_name)
      << "\" " << counts << stamp << ">\n";
  xml << "  <testsuite name=\"" << attribute(suite_name) << "\" " << counts << stamp;
  if (!run.host_name.empty()) xml << " hostname=\"" << attribute(run.host_name) << "\"";
  xml << ">\n";
  if (!run.tool_path.empty() || !run.version.empty() || run.strict_left_out > 0) {
    xml << "    <properties>\n";
    if (!run.tool_path.empty()) {
      xml << "      <property name=\"tool\" value=\"" << attribute(run.tool_path) << "\"/>\n";
    }
    if (!run.version.empty()) {
      xml << "      <property name=\"version\" value=\"" << attribute(run.version) << "\"/>\n";
    }
    if (run.strict_left_out > 0) {
      xml << "      <property name=\"strict_profile\" value=\""
          << attribute(strict_profile_note(run.strict_left_out)) << "\"/>\n";
    }
    xml << "    </properties>\n";
  }
  for (const CheckResult* const entry : in_order) {
    const CheckResult& result = *entry;
    xml << "    <testcase name=\"" << attribute(result.name) << "\" classname=\""
        << attribute(classname_of(suite_name, result.group)) << "\" time=\""
        << fixed_seconds(result.duration, 3) << "\"";
    const bool passed = result.outcome == Outcome::passed;
    const bool with_output = result.transcript && (!passed || run.show_output);
    // With --repeat: the first run of each distinct message, whole.
    std::vector<const RepeatedMessage*> first_runs;
    if (result.repeats) {
      for (const RepeatedMessage& message : result.repeats->messages) {
        if (message.first_run) first_runs.push_back(&message);
      }
    }
    if (passed && !with_output && !result.repeats) {
      xml << "/>\n";
      continue;
    }
    xml << ">\n";
    if (result.repeats) {
      xml << "      <properties>\n        <property name=\"runs\" value=\"" << result.repeats->runs
          << "\"/>\n        <property name=\"failed_runs\" value=\"" << result.repeats->failed
          << "\"/>\n";
      if (const auto& slow = result.repeats->slow) {
        xml << "        <property name=\"slow_runs\" value=\"" << slow->slow_runs
            << "\"/>\n        <property name=\"slowest_step_ms\" value=\"" << whole_ms(slow->most)
            << "\"/>\n";
      }
      xml << "      </properties>\n";
    }
    if (!passed) {
      const std::string_view element = is_error(result.failure_kind) ? "error" : "failure";
      // The whole message, its line breaks kept as character references, and what the suite
      // saw the tool do, first: the headline a CI server shows.
      xml << "      <" << element << " message=\"" << attribute(headline(result)) << "\" type=\""
          << failure_kind_name(result.failure_kind) << "\">";
      write_xml_escaped(xml, result.message, XmlPlace::text);
      if (result.time_limit) {
        if (const auto cause = time_limit_cause(*result.time_limit)) {
          write_xml_escaped(xml, "\n", XmlPlace::text);
          write_xml_escaped(xml, *cause, XmlPlace::text);
        }
      }
      if (result.transcript) write_failure_details(xml, *result.transcript);
      for (const RepeatedMessage* message : first_runs) {
        // Two writes: "\n" + string trips a false -Wrestrict in g++ 12's release builds.
        write_xml_escaped(xml, "\n", XmlPlace::text);
        write_xml_escaped(xml, first_run_heading(*message), XmlPlace::text);
        write_failure_details(xml, *message->first_run);
      }
      xml << "</" << element << ">\n";
      if (result.repeats) write_reruns(xml, *result.repeats);
    }
    if (with_output || !first_runs.empty()) {
      xml << "      <system-out>";
      XmlTextBuf escaping(xml);
      std::ostream text(&escaping);
      if (with_output) {
        write_transcript(text, *result.transcript,
                         passed ? std::string_view() : result.message.view());
      }
      for (const RepeatedMessage* message : first_runs) {
        text << first_run_heading(*message) << '\n';
        write_transcript(text, *message->first_run, message->text);
      }
      text.flush();
      xml << "</system-out>\n";
    }
    xml << "    </testcase>\n";
  }
  // The checks --fail-fast kept from starting, after those that ran, as the table has them.
  for (const NotRun& check : totals.not_run) {
    xml << "    <testcase name=\"" << attribute(check.name) << "\" classname=\""
        << attribute(classname_of(suite_name, check.group))
        << "\" time=\"0.000\">\n      <skipped message=\"not run: the run stopped after "
        << attribute(totals.fail_fast_after.value_or("?")) << " failed (--fail-fast)\"/>\n"
        << "    </testcase>\n";
  }
  // What the run cleaned up after the checks, for the reader of the CI server's page.
  std::vector<std::string> notes = cleanup_notes(totals);
  std::vector<CheckResult> failed;
  for (const CheckResult* const entry : in_order) {
    if (entry->outcome == Outcome::failed) failed.push_back(*entry);
  }
  for (std::string& note : repeated_failure_notes(failed)) notes.push_back(std::move(note));
  // Passes that took far longer than a working tool needs, and over repeated runs the spread
  // of the slowest step where one was slow.
  for (const CheckResult* const entry : in_order) {
    if (entry->outcome == Outcome::passed && entry->transcript) {
      if (auto note = slow_pass_note(entry->name, tool_steps(entry->transcript->runs()))) {
        notes.push_back(std::move(*note));
      }
    }
    if (entry->repeats && entry->repeats->slow && entry->repeats->slow->slow_runs > 0) {
      notes.push_back(std::string(entry->name) + ": " + slow_spread_text(*entry->repeats->slow));
    }
  }
  if (!notes.empty()) {
    xml << "    <system-err>";
    for (const std::string& note : notes)
      write_xml_escaped(xml, "note: " + note + "\n", XmlPlace::text);
    xml << "</system-err>\n";
  }
  xml << "  </testsuite>\n</testsuites>\n";
}

void JunitReporter::run_finished(const RunTotals& totals) {
  JunitRun run{started_at_,       platform::host_name(), settings_.tool_path,
               settings_.version, settings_.show_output, settings_.strict_left_out};
  try {
    write_file_whole(
        path_, [&](std::ostream& out) { write_junit_xml(out, suite_name_, results_, totals, run); },
        kept_.get());
  } catch (const std::exception& e) {
    write_error_ = e.what();
  }
}

}  // namespace nerb::report
