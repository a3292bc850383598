/*
 * Words an Expectation for the reports. The kind of want decides the opening phrase, and the name
 * of the judged text is added after it, except for a path. Needles and paths are escaped and
 * bounded on the way.
 */
#include "report/expectation.h"

#include "report/tool_text.h"

namespace nerb::report {
namespace {

std::string quoted(std::string_view text) {
  std::string shown = "\"";
  shown += visible_bounded(text);
  shown += '"';
  return shown;
}

// Joins the quoted needles with " or ". An empty list gives an empty string, which the absent case
// of expectation_line relies on.
std::string needles_named(const std::vector<std::string>& needles) {
  std::string named;
  for (const std::string& needle : needles) {
    if (!named.empty()) named += " or ";
    named += quoted(needle);
  }
  return named;
}

std::string judged_named(const Expectation& expectation) {
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
  std::string where = " in ";
  where += source_name(expectation.judged.value_or(TextSource{}));
  return where;
}

}  // namespace

std::string_view want_name(Want want) {
  switch (want) {
    case Want::present:
      return "present";
    case Want::absent:
      return "absent";
    case Want::whole_body:
      return "whole_body";
    case Want::something_at:
      return "something_at";
  }
  return "unknown";
}

std::string expectation_line(const Expectation& expectation) {
  std::string line;
  switch (expectation.want) {
    case Want::present:
      line = expectation.needles.empty() ? "something" : needles_named(expectation.needles);
      break;
    case Want::absent:
      // Without needles "nothing" stands alone, as the next line then appends an empty string.
      // With "a" and "b" the two lines give: no "a" or "b".
      line = expectation.needles.empty() ? "nothing" : "no ";
      line += needles_named(expectation.needles);
      break;
    case Want::whole_body:
      line = "the whole message body";
      if (expectation.body_run != 0) {
        line += " given on stdin of [";
        line += std::to_string(expectation.body_run);
        line += ']';
      }
      line += " (";
      line += std::to_string(expectation.body_bytes);
      line += " bytes)";
      break;
    case Want::something_at:
      // Escaped and bounded as the quoted needles are; a path names no judged text.
      line = "a file or folder at ";
      line += visible_bounded(expectation.path);
      return line;
  }
  line += judged_named(expectation);
  return line;
}

}  // namespace nerb::report
