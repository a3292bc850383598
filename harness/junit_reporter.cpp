/*
 * Turns the results that check_finished gathered into one XML report once the run ends. Nothing is
 * written before that, because the suite's opening tag already carries the totals. Names, messages
 * and notes all pass through the XML escaping, as an attribute or as text depending on where they
 * land.
 */
#include "harness/junit_reporter.h"

#include <algorithm>
#include <stdexcept>

#include "harness/duration_text.h"
#include "harness/text_escape.h"
#include "harness/whole_file.h"

namespace nerb::harness {
namespace {

// With no newline, find gives npos and substr keeps the whole message. "a\r\nb" gives "a", without
// the carriage return. The result is a view into `message` and lives no longer than it.
std::string_view first_line(std::string_view message) {
  std::string_view line = message.substr(0, message.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string attribute(std::string_view text) {
  return xml_escape(text, XmlPlace::attribute);
}

}  // namespace

void write_junit_xml(std::ostream& xml, std::string_view suite_name,
                     const std::vector<CheckResult>& results, const RunTotals& totals) {
  // Pointers are sorted instead of the results, which are const here and may hold long messages.
  // Results arrive in the order checks finish, which may differ from their positions.
  std::vector<const CheckResult*> in_order;
  for (const CheckResult& result : results) in_order.push_back(&result);
  std::sort(in_order.begin(), in_order.end(),
            [](const CheckResult* a, const CheckResult* b) { return a->position < b->position; });
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  xml << "  <testsuite name=\"" << attribute(suite_name) << "\" tests=\"" << results.size()
      << "\" failures=\"" << totals.failed << "\" errors=\"0\" time=\""
      << fixed_seconds(totals.duration, 3) << "\">\n";
  for (const CheckResult* const entry : in_order) {
    const CheckResult& result = *entry;
    xml << "    <testcase name=\"" << attribute(result.name) << "\" classname=\""
        << attribute(suite_name) << "\" time=\"" << fixed_seconds(result.duration, 3) << "\"";
    if (result.outcome == Outcome::passed) {
      xml << "/>\n";
      continue;
    }
    // The attribute holds just the first line, as a summary; the element's body holds the whole
    // message.
    xml << ">\n      <failure message=\"" << attribute(first_line(result.message)) << "\">";
    write_xml_escaped(xml, result.message, XmlPlace::text);
    xml << "</failure>\n    </testcase>\n";
  }
  // What the run cleaned up after the checks, for the reader of the CI server's page.
  const std::vector<std::string> notes = cleanup_notes(totals);
  if (!notes.empty()) {
    xml << "    <system-err>";
    for (const std::string& note : notes)
      write_xml_escaped(xml, "note: " + note + "\n", XmlPlace::text);
    xml << "</system-err>\n";
  }
  xml << "  </testsuite>\n</testsuites>\n";
}

void JunitReporter::run_finished(const RunTotals& totals) {
  try {
    write_file_whole(
        path_, [&](std::ostream& out) { write_junit_xml(out, suite_name_, results_, totals); });
  } catch (const std::exception& e) {
    // A failed write does not leave this call as an exception; its text is kept, and the caller
    // has to ask write_error() after the run.
    write_error_ = e.what();
  }
}

}  // namespace nerb::harness
