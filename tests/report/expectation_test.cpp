// The words of what a failed assertion looked for, for each shape of it, and the data the JSON
// report carries beside them.
#include "report/expectation.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report/json_records.h"
#include "report/tool_text.h"

namespace nerb::report {
namespace {

TextSource stream_of(std::size_t run, StreamName stream) {
  return TextSource{run, stream, 0, 0};
}

Expectation of_needles(Want want, std::vector<std::string> needles,
                       std::optional<TextSource> judged) {
  Expectation expectation;
  expectation.want = want;
  expectation.needles = std::move(needles);
  expectation.judged = judged;
  return expectation;
}

Expectation whole_body(std::size_t body_run, std::size_t bytes) {
  Expectation expectation;
  expectation.want = Want::whole_body;
  expectation.body_run = body_run;
  expectation.body_bytes = bytes;
  expectation.judged = stream_of(2, StreamName::standard_output);
  return expectation;
}

Expectation something_at(std::string path) {
  Expectation expectation;
  expectation.want = Want::something_at;
  expectation.path = std::move(path);
  return expectation;
}

// Each shape of an expectation in the words every format prints after "expected: ", the
// tool's bytes in a needle or a path escaped.
TEST(ExpectationLine, WordsEachShape) {
  const auto err1 = stream_of(1, StreamName::standard_error);
  const auto out3 = stream_of(3, StreamName::standard_output);
  struct Case {
    std::string label;
    Expectation expectation;
    std::string line;
  };
  const Case cases[] = {
      {"one needle wanted", of_needles(Want::present, {"READY:testid"}, err1),
       R"("READY:testid" in stderr of [1])"},
      {"any of several wanted", of_needles(Want::present, {"a", "b", "c"}, out3),
       R"("a" or "b" or "c" in stdout of [3])"},
      {"a needle wanted gone", of_needles(Want::absent, {"Usage:"}, err1),
       R"(no "Usage:" in stderr of [1])"},
      {"several wanted gone", of_needles(Want::absent, {"x", "y"}, out3),
       R"(no "x" or "y" in stdout of [3])"},
      {"nothing wanted at all", of_needles(Want::absent, {}, out3), "nothing in stdout of [3]"},
      {"something wanted, none named", of_needles(Want::present, {}, out3),
       "something in stdout of [3]"},
      {"a text no run wrote", of_needles(Want::present, {"x"}, TextSource{}),
       R"("x" in the text checked)"},
      {"no judged text recorded", of_needles(Want::present, {"x"}, std::nullopt),
       R"("x" in the text checked)"},
      {"an empty needle", of_needles(Want::present, {""}, err1), R"("" in stderr of [1])"},
      {"the body sent by a run", whole_body(3, 7622),
       "the whole message body given on stdin of [3] (7622 bytes) in stdout of [2]"},
      {"a body no run was given", whole_body(0, 12),
       "the whole message body (12 bytes) in stdout of [2]"},
      {"a path", something_at("/tmp/h/.qor/nerbery/testid/ready"),
       "a file or folder at /tmp/h/.qor/nerbery/testid/ready"},
      {"a tool's bytes in a needle", of_needles(Want::absent, {"__REPLY_TO__:\x1b[2J\nx\"y"}, err1),
       R"(no "__REPLY_TO__:\x1b[2J\nx"y" in stderr of [1])"},
      {"an invisible character in a needle",
       of_needles(Want::present, {"READY:test\u200bid"}, err1),
       R"("READY:test\u{200b}id" in stderr of [1])"},
      {"control bytes and a backslash in a path", something_at("C:\\h\\\x01\xff\n"),
       R"(a file or folder at C:\\h\\\x01\xff\n)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(expectation_line(c.expectation), c.line);
  }
}

// A needle or path longer than a report shows of a name is cut in its middle, as the tool's
// other names are, so that one line under a failure cannot bury it.
TEST(ExpectationLine, BoundsALongNeedleAndPath) {
  const std::string long_text(4 * kShownOfAName, 'n');
  const std::string needle_line = expectation_line(
      of_needles(Want::present, {long_text}, stream_of(1, StreamName::standard_output)));
  EXPECT_LT(needle_line.size(), 2 * kShownOfAName);
  EXPECT_NE(needle_line.find("bytes left out"), std::string::npos) << needle_line;
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
  std::string quoted = "\"";
  quoted += visible_bounded(long_text);
  quoted += "\" in stdout of [1]";
  EXPECT_EQ(needle_line, quoted);
  std::string at = "a file or folder at ";
  at += visible_bounded(long_text);
  EXPECT_EQ(expectation_line(something_at(long_text)), at);
}

std::string details_json(const Transcript& transcript) {
  std::ostringstream out;
  JsonWriter json(out);
  json.begin_object();
  write_failure_details_json(json, transcript);
  json.end_object();
  return out.str();
}

// The JSON report keeps its lines and judged texts as the reports gave them, and carries each
// expectation as data beside its line: the needles as given, unescaped, and the text judged.
TEST(ExpectationJson, CarriesEachExpectationAsDataBesideItsLine) {
  Transcript transcript;
  TextSource judged{2, StreamName::standard_error, 4, 9};
  transcript.add_expectation(of_needles(Want::absent, {"a\nb", "c"}, judged));
  transcript.add_expectation(whole_body(3, 7622));
  transcript.add_expectation(something_at("/h/x"));
  EXPECT_EQ(
      details_json(transcript),
      R"({"expected":["no \"a\\nb\" or \"c\" in stderr of [2]",)"
      R"("the whole message body given on stdin of [3] (7622 bytes) in stdout of [2]",)"
      R"("a file or folder at /h/x"],)"
      R"("judged":[{"run":2,"stream":"stderr","first_byte":4,"byte_count":9},)"
      R"({"run":2,"stream":"stdout","first_byte":0,"byte_count":0}],)"
      R"("expectations":[{"want":"absent","needles":["a\nb","c"],)"
      R"("judged":{"run":2,"stream":"stderr","first_byte":4,"byte_count":9},)"
      R"("line":"no \"a\\nb\" or \"c\" in stderr of [2]"},)"
      R"({"want":"whole_body","body_run":3,"body_bytes":7622,)"
      R"("judged":{"run":2,"stream":"stdout","first_byte":0,"byte_count":0},)"
      R"("line":"the whole message body given on stdin of [3] (7622 bytes) in stdout of [2]"},)"
      R"({"want":"something_at","path":"/h/x","line":"a file or folder at /h/x"}]})");
}

// A path alone judges no text: no "judged" list stands for it.
TEST(ExpectationJson, APathAloneJudgesNoText) {
  Transcript transcript;
  transcript.add_expectation(something_at("/h/x"));
  const std::string json = details_json(transcript);
  EXPECT_EQ(json.find("\"judged\""), std::string::npos) << json;
  EXPECT_NE(json.find(R"("expected":["a file or folder at /h/x"])"), std::string::npos) << json;
}

}  // namespace
}  // namespace nerb::report
