// The names of the texts a difference compares, in every format's words and as the JSON
// report's data.
#include "report/compared_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report/json_records.h"
#include "report/text_difference.h"
#include "report/tool_text.h"

namespace nerb::report {
namespace {

ComparedText sent_body(std::size_t run) {
  ComparedText text;
  text.run = run;
  return text;
}

ComparedText handed_out(std::size_t run, StreamName stream, bool folded, bool up_to_reply_to) {
  ComparedText text;
  text.kind = ComparedTextKind::handed_out;
  text.run = run;
  text.stream = stream;
  text.line_ends_folded = folded;
  text.up_to_reply_to = up_to_reply_to;
  return text;
}

ComparedText stored_copy(std::string file) {
  ComparedText text;
  text.kind = ComparedTextKind::stored_copy;
  text.folder = "perch bodybird";
  text.file = std::move(file);
  return text;
}

// Each text a comparison reads, named as the first-difference line names it; the name the
// tool gave a stored copy escaped once.
TEST(ComparedTextName, NamesEachText) {
  struct Case {
    std::string label;
    ComparedText text;
    std::string name;
  };
  const Case cases[] = {
      {"the body a run was given", sent_body(3), "the message body given on stdin of [3]"},
      {"a body no run was given", sent_body(0), "the message body"},
      {"stdout as read", handed_out(2, StreamName::standard_output, false, false), "stdout of [2]"},
      {"stderr", handed_out(4, StreamName::standard_error, false, false), "stderr of [4]"},
      {"read with CR LF as LF", handed_out(2, StreamName::standard_output, true, false),
       "stdout of [2], CR LF read as LF"},
      {"read up to its reply-to line", handed_out(2, StreamName::standard_output, false, true),
       "stdout of [2], up to its reply-to line"},
      {"both", handed_out(2, StreamName::standard_output, true, true),
       "stdout of [2], CR LF read as LF, up to its reply-to line"},
      {"a stored copy", stored_copy("inbox/1.msg"),
       "stored message file inbox/1.msg in perch bodybird"},
      {"a stored copy with a hostile name", stored_copy("in\\box/\x1b]0;x\x07\n1.msg"),
       R"(stored message file in\\box/\x1b]0;x\x07\n1.msg in perch bodybird)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(compared_text_name(c.text), c.name);
  }
}

// A stored copy's name longer than a report shows of a name is cut in its middle.
TEST(ComparedTextName, BoundsAStoredCopysLongName) {
  const std::string name(4 * kShownOfAName, 'f');
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
  std::string named = "stored message file ";
  named += visible_bounded(name);
  named += " in perch bodybird";
  EXPECT_EQ(compared_text_name(stored_copy(name)), named);
}

// A difference's two texts appear as the words the text reports print, and as data: which
// text, the run and stream, how it was read, the stored copy's file as the tool named it.
TEST(ComparedTextJson, ADifferenceCarriesItsTextsAsData) {
  std::optional<TextDifference> handed = text_difference("body\n", "bod\r\n", 0);
  std::optional<TextDifference> stored = text_difference("body\n", "bo", 0);
  ASSERT_TRUE(handed && stored);
  handed->expected_text = sent_body(3);
  handed->tool_text = handed_out(2, StreamName::standard_output, true, true);
  stored->expected_text = sent_body(3);
  stored->tool_text = stored_copy("in\x01/1.msg");
  Transcript transcript;
  transcript.add_difference(*handed);
  transcript.add_difference(*stored);
  std::ostringstream out;
  JsonWriter json(out);
  json.begin_object();
  write_failure_details_json(json, transcript);
  json.end_object();
  const std::string text = out.str();
  for (
      const std::string_view part : {
          R"({"expected":"the message body given on stdin of [3]",)"
          R"("tool":"stdout of [2], CR LF read as LF, up to its reply-to line",)"
          R"("expected_text":{"kind":"sent_body","run":3},)"
          R"("tool_text":{"kind":"handed_out","run":2,"stream":"stdout",)"
          R"("line_ends_folded":true,"up_to_reply_to":true},)",
          R"({"expected":"the message body given on stdin of [3]",)"
          R"("tool":"stored message file in\\x01/1.msg in perch bodybird",)"
          R"("expected_text":{"kind":"sent_body","run":3},)"
          R"("tool_text":{"kind":"stored_copy","folder":"perch bodybird","file":"in\u0001/1.msg"},)",
      }) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\nin: " << text;
  }
}

}  // namespace
}  // namespace nerb::report
