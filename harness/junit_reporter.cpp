#include "harness/junit_reporter.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "harness/duration_text.h"
#include "harness/text_escape.h"
#include "harness/whole_file.h"

namespace nerb::harness {
namespace {

std::string_view first_line(std::string_view message) {
  std::string_view line = message.substr(0, message.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string attribute(std::string_view text) {
  return xml_escape(text, XmlPlace::attribute);
}

}  // namespace

std::string junit_xml(std::string_view suite_name, std::vector<CheckResult> results,
                      const RunTotals& totals) {
  std::sort(results.begin(), results.end(),
            [](const CheckResult& a, const CheckResult& b) { return a.position < b.position; });
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  xml << "  <testsuite name=\"" << attribute(suite_name) << "\" tests=\"" << results.size()
      << "\" failures=\"" << totals.failed << "\" errors=\"0\" time=\""
      << fixed_seconds(totals.duration, 3) << "\">\n";
  for (const CheckResult& result : results) {
    xml << "    <testcase name=\"" << attribute(result.name) << "\" classname=\""
        << attribute(suite_name) << "\" time=\"" << fixed_seconds(result.duration, 3) << "\"";
    if (result.outcome == Outcome::passed) {
      xml << "/>\n";
      continue;
    }
    xml << ">\n      <failure message=\"" << attribute(first_line(result.message)) << "\">"
        << xml_escape(result.message, XmlPlace::text) << "</failure>\n    </testcase>\n";
  }
  xml << "  </testsuite>\n</testsuites>\n";
  return xml.str();
}

void JunitReporter::run_finished(const RunTotals& totals) {
  try {
    write_file_whole(path_, junit_xml(suite_name_, results_, totals));
  } catch (const std::exception& e) {
    write_error_ = e.what();
  }
}

}  // namespace nerb::harness
