// What a tool builder reads in the reports: small faulty tools, each with the transcript lines
// it must produce in the pretty, JSON and JUnit reports; the JUnit report against the
// structure CI servers read; sandbox homes kept for failed checks only; the status line on a
// terminal and never on a pipe.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/suite/failure_reports.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;

// One faulty tool and the lines its failure must leave in the three reports. The test writes
// `script` out as a shell script, runs `check` against it, and searches the pretty, JSON and JUnit
// reports for what the remaining fields hold. An empty list adds no expectation; the fixed ones in
// the test body, such as exit status 1, still apply.
struct ReportCase {
  // Becomes the last part of the test's name, so it has to be unique among the cases and made of
  // letters, digits and underscores.
  std::string label;
  std::string check;
  std::string script;                   // the fake tool after "#!/bin/sh"
  // Written with the pretty report's indentation and matched as substrings. An entry can therefore
  // stop before text that varies: "exit code: 0 after " leaves the time open.
  std::vector<std::string> both_lines;  // in the pretty report and the JUnit system-out
  std::vector<std::string> pretty_lines;
  // Also written with the pretty indentation. The test cuts two characters off the front before it
  // searches, so an entry has to start with at least two spaces.
  std::vector<std::string> junit_lines;
  // Counts from 0, while the pretty transcript numbers its runs from [1]: the value 1 in
  // removed_variable_and_input picks the second command.
  std::size_t run = 0;  // the run of the JSON transcript to look at
  // A subset: fields of the run that are not named here are not compared. The nested braces become
  // a JSON object because every inner list is a pair that starts with a string.
  nlohmann::json json;  // fields that run must hold
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReportCase. Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const ReportCase& c, std::ostream* out) {
  *out << c.label;
}

// The same length as the `head -c 20000` in the scripts below. It must stand above kCases, which
// copies it: both are initialised at run time, in the order they are defined.
const std::string kLong = std::string(20000, 'x');

// Byte counts are those of the scripts' raw output, before escaping. In the first case
// "READY:testid" and its newline make 13 bytes, and stderr has 5 for the colour sequence, 3 for
// "red", 2 for the raw bytes and 5 for " tail", so 15. In long_stream, 20000 less the 15904 left
// out means that 4096 bytes are shown.
const ReportCase kCases[] = {
    {"control_bytes_and_tag_on_the_wrong_stream",
     "native_setup",
     R"(printf 'READY:%s\n' "$2"; printf '\033[31mred\001\377 tail' >&2)",
     {"      stdin: empty\n", "      exit code: 0 after ", "      stdout (13 bytes):\n",
      "        | READY:testid\\n\n", "      stderr (15 bytes):\n",
      "        | \\x1b[31mred\\x01\\xff tail\n"},
     {},
     {},
     0,
     {{"stdout", "READY:testid\n"}, {"exit_status", "exit code: 0"}, {"stderr_bytes", 15}}},
    {"empty_streams",
     "native_setup",
     "exit 0",
     {"      stdout: empty\n", "      stderr: empty\n"},
     {},
     {},
     0,
     {{"stdout", ""}, {"stderr", ""}, {"state", "exited"}}},
    // On stdout, which the message of this check does not hold.
    {"long_stream",
     "native_setup",
     "head -c 20000 /dev/zero | tr '\\0' x",
     {},
     {"      stdout (20000 bytes, 15904 bytes left out in the middle):\n",
      "      [... 15904 bytes left out ...]\n"},
     {"      stdout (20000 bytes):\n", "        | " + kLong + "\n"},
     0,
     {{"stdout", kLong}, {"stdout_bytes", 20000}}},
    // The message ends with the whole stream: the text reports do not write it again.
    {"long_stream_the_message_holds",
     "native_setup",
     "head -c 20000 /dev/zero | tr '\\0' x >&2",
     {"      stderr (20000 bytes): the end of the failure message above\n"},
     {},
     {},
     0,
     {{"stderr", kLong}, {"stderr_bytes", 20000}}},
    {"removed_variable_and_input",
     "native_deliver_without_from_arg_resolution_error",
     "exit 0",
     {"; removed: NERB_SESSION_ID\n", "      stdin: 13 bytes: \"test message\\n\"\n"},
     {},
     {},
     1,
     {{"removed_variables", {"NERB_SESSION_ID"}},
      {"stdin", "test message\n"},
      {"stdin_bytes", 13}}},
    {"background_receiver_still_running",
     "native_poll_and_deliver",
     R"(case "$1" in poll) echo waiting; sleep 5 ;; *) exit 4 ;; esac)",
     {"  [1] (background) $ ", "      stdin: the suite's own (not redirected)\n",
      "      still running when the check ended after ", "  [2] $ ", "      exit code: 4 after "},
     {},
     {},
     0,
     {{"kind", "background"}, {"state", "still_running"}}},
};

class ReportTranscript : public ::testing::TestWithParam<ReportCase> {};

// Runs the suite twice on the same tool: once for the pretty report, then once for JSON on stdout
// and JUnit in a file, so those two describe the same run of the check. The expected lines are
// looked up in the check's own part of each report.
TEST_P(ReportTranscript, ShowsWhatWasRunAndWhatCameBackInEveryFormat) {
  const ReportCase& c = GetParam();
  const platform::TempDir dir = platform::TempDir::create("nerb-report-tool-");
  const std::string tool = write_tool(dir.path(), "#!/bin/sh\n" + c.script + "\n").string();
  const fs::path junit = dir.path() / "report.xml";

  // Colour is turned off because the lines below are matched literally, and an escape sequence
  // inside one would break the match.
  const SuiteOutcome pretty =
      run_suite(SuiteLaunch{{"--tool", tool, "--exact", c.check, "--color", "never"}, {}, {}});
  // Status 1 means that the check failed. Had it passed there would be no failure section, and
  // everything below would fail for a less clear reason.
  ASSERT_EQ(pretty.status, 1) << pretty.out << pretty.err;
  EXPECT_NE(pretty.out.find("tool under test: " + tool + " (--tool)\n"), std::string::npos);
  // The transcript follows the message, and names the command as a user types it.
  const std::size_t failure = pretty.out.find("---- " + c.check + " ----\n");
  // Has to stop the test here: substr would throw if it were given npos.
  ASSERT_NE(failure, std::string::npos) << pretty.out;
  // Runs to the end of the output, so it takes in the rerun hint as well as the message and the
  // transcript, but nothing printed before this check's heading.
  const std::string section = pretty.out.substr(failure);
  // The leading newline ties "transcript:" to the start of a line, so the same word inside a
  // message does not count.
  EXPECT_NE(section.find("\ntranscript:\n  [1] "), std::string::npos) << section;
  EXPECT_NE(section.find("$ " + tool + " "), std::string::npos) << section;
  for (const std::string& line : c.both_lines)
    EXPECT_NE(section.find(line), std::string::npos) << line << "\nin:\n" << section;
  for (const std::string& line : c.pretty_lines)
    EXPECT_NE(section.find(line), std::string::npos) << line << "\nin:\n" << section;
  // The newline straight after the check's name means that the hint ends there: the `--color
  // never` given above is not expected to be repeated.
  EXPECT_NE(section.find("rerun the failed checks with:\n    " + suite_path().string() +
                         " --tool " + tool + " --exact " + c.check + "\n"),
            std::string::npos);

  const SuiteOutcome json = run_suite(SuiteLaunch{
      {"--tool", tool, "--exact", c.check, "--format", "json", "--junit", junit.string()}, {}, {}});
  ASSERT_EQ(json.status, 1) << json.out << json.err;
  const nlohmann::json event = failed_event(json.out, c.check);
  // Checked before the fields are read, because at() throws on a value that is not an object.
  ASSERT_TRUE(event.is_object()) << json.out;
  // The event carries the failure text twice: `stdout` is `message` with one newline added.
  EXPECT_EQ(event.at("stdout").get<std::string>(), event.at("message").get<std::string>() + "\n");
  const nlohmann::json& run = event.at("transcript").at(c.run);
  EXPECT_EQ(run.at("argv").at(0), tool);
  // The same three-variable count is expected of every case, whichever check and run it looks at.
  EXPECT_EQ(run.at("set_variables").size(), 3u);
  // Walks the expected fields, not the run's, so extra fields in the report are accepted. A field
  // that the run lacks makes at() throw, which also fails the test.
  for (const auto& [field, value] : c.json.items()) EXPECT_EQ(run.at(field), value) << field;

  const std::string xml = read_file(junit);
  // A single check was selected, so the first system-out element is the one that belongs to it.
  const std::size_t out_start = xml.find("<system-out>");
  ASSERT_NE(out_start, std::string::npos) << xml;
  const std::string system_out = xml.substr(out_start, xml.find("</system-out>") - out_start);
  // The XML report holds the transcript flush left; its lines are the pretty ones less two
  // spaces.
  for (std::string line : c.both_lines) {
    // Removes at most two leading spaces. "  [2] $ " becomes "[2] $ " and a line indented by six
    // keeps four, while "; removed: NERB_SESSION_ID" starts in the middle of a line, has no
    // indentation, and stays as it is.
    line = line.substr(std::min<std::size_t>(2, line.find_first_not_of(' ')));
    EXPECT_NE(system_out.find(line), std::string::npos) << line;
  }
  for (std::string line : c.junit_lines) {
    // Cuts two characters without looking at them: "      stdout (20000 bytes):" is searched for
    // with four spaces in front.
    line = line.substr(2);
    EXPECT_NE(system_out.find(line), std::string::npos) << line;
  }
}

// The last argument names the tests by label instead of by index, so a failure reads, for example,
// Faults/ReportTranscript and then the test name followed by /empty_streams.
INSTANTIATE_TEST_SUITE_P(Faults, ReportTranscript, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.label; });

// The structure CI servers read from a JUnit report.
constexpr std::string_view kJunitSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:complexType name="problem">
    <xs:simpleContent>
      <xs:extension base="xs:string">
        <xs:attribute name="message" type="xs:string" use="required"/>
        <xs:attribute name="type" type="xs:string" use="required"/>
      </xs:extension>
    </xs:simpleContent>
  </xs:complexType>
  <!-- A re-run of a test, as CI servers read them: message, type and what it stands for. -->
  <xs:complexType name="rerun">
    <xs:sequence>
      <xs:element name="stackTrace" type="xs:string" minOccurs="0"/>
    </xs:sequence>
    <xs:attribute name="message" type="xs:string" use="required"/>
    <xs:attribute name="type" type="xs:string" use="required"/>
  </xs:complexType>
  <xs:complexType name="properties">
    <xs:sequence>
      <xs:element name="property" maxOccurs="unbounded">
        <xs:complexType>
          <xs:attribute name="name" type="xs:string" use="required"/>
          <xs:attribute name="value" type="xs:string" use="required"/>
        </xs:complexType>
      </xs:element>
    </xs:sequence>
  </xs:complexType>
  <xs:attributeGroup name="totals">
    <xs:attribute name="name" type="xs:string" use="required"/>
    <xs:attribute name="tests" type="xs:nonNegativeInteger" use="required"/>
    <xs:attribute name="failures" type="xs:nonNegativeInteger" use="required"/>
    <xs:attribute name="errors" type="xs:nonNegativeInteger" use="required"/>
    <xs:attribute name="skipped" type="xs:nonNegativeInteger" use="required"/>
    <xs:attribute name="time" type="xs:decimal" use="required"/>
    <xs:attribute name="timestamp" type="xs:dateTime" use="required"/>
  </xs:attributeGroup>
  <xs:element name="testsuites">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="testsuite" maxOccurs="unbounded">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="properties" type="properties"/>
              <xs:element name="testcase" minOccurs="0" maxOccurs="unbounded">
                <xs:complexType>
                  <xs:sequence>
                    <xs:element name="properties" type="properties" minOccurs="0"/>
                    <xs:choice minOccurs="0">
                      <xs:element name="failure" type="problem"/>
                      <xs:element name="error" type="problem"/>
                    </xs:choice>
                    <xs:choice minOccurs="0" maxOccurs="unbounded">
                      <xs:element name="flakyFailure" type="rerun"/>
                      <xs:element name="rerunFailure" type="rerun"/>
                    </xs:choice>
                    <xs:element name="system-out" type="xs:string" minOccurs="0"/>
                  </xs:sequence>
                  <xs:attribute name="name" type="xs:string" use="required"/>
                  <xs:attribute name="classname" type="xs:string" use="required"/>
                  <xs:attribute name="time" type="xs:decimal" use="required"/>
                </xs:complexType>
              </xs:element>
            </xs:sequence>
            <xs:attributeGroup ref="totals"/>
            <xs:attribute name="hostname" type="xs:string" use="required"/>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
      <xs:attributeGroup ref="totals"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// A libxml2 document has to be released with xmlFreeDoc, not delete. unique_ptr does not call its
// deleter for a null pointer, so a failed parse needs no special care.
struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;

// Holds null when the text is not well-formed. The flags forbid network access and stop libxml2
// from printing its own diagnostics, so the caller has to test the result. "x.xml" is just a name
// for the document; no such file is read.
Doc parse(std::string_view text) {
  return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "x.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Empty when `report` follows the schema; else what libxml2 said.
std::string schema_errors(const std::string& report) {
  // Declared ahead of the validation context, which keeps its address and appends to it through
  // the callback.
  std::string errors;
  // The three handles build on one another: the parser context reads the schema text, the schema
  // comes out of it, and the validation context is made for that schema.
  xmlSchemaParserCtxtPtr parser =
      xmlSchemaNewMemParserCtxt(kJunitSchema.data(), static_cast<int>(kJunitSchema.size()));
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);
  // libxml2 takes a plain function pointer, so the lambda cannot capture anything and gets the
  // string through the void pointer instead. Messages are appended, so a report with several
  // problems lists them together. A null message is recorded as "?".
  xmlSchemaSetValidStructuredErrors(
      valid,
      [](void* sink, xmlErrorPtr error) {
        *static_cast<std::string*>(sink) += error->message ? error->message : "?";
      },
      &errors);
  const Doc doc = parse(report);
  if (!doc) {
    errors = "not well-formed";
  } else if (xmlSchemaValidateDoc(valid, doc.get()) != 0 && errors.empty()) {
    // Validation can return non-zero without having reported a message. This keeps the rule that
    // an empty result means a valid report.
    errors = "invalid";
  }
  // Released in the reverse order of creation, because the validation context refers to the
  // schema.
  xmlSchemaFreeValidCtxt(valid);
  xmlSchemaFree(schema);
  xmlSchemaFreeParserCtxt(parser);
  return errors;
}

// Returns the value from the first such element in the text, or "<missing>", which equals none of
// the counts the tests expect. The space after the element name keeps "testsuite" from matching
// "<testsuites", and the space before the attribute name keeps "name" from matching inside
// "hostname" or "classname".
std::string attribute(const std::string& xml, const std::string& element, const std::string& name) {
  const std::size_t at = xml.find("<" + element + " ");
  const std::size_t start = xml.find(" " + name + "=\"", at);
  if (at == std::string::npos || start == std::string::npos) return "<missing>";
  // The 3 stands for the space, the equals sign and the opening quote around the name: for
  // "failures" the value starts 8 + 3 = 11 characters after the match.
  const std::size_t value = start + name.size() + 3;
  return xml.substr(value, xml.find('"', value) - value);
}

// Contrasts two kinds of broken tool. One that runs but does nothing gives assertion failures; one
// that cannot be started gives errors and no failures. Both runs write to the same report path, so
// the report has to be read again after the second run.
TEST(JunitStructure, TellsAssertionsFromErrorsAndCarriesTotalsAndProperties) {
  const platform::TempDir dir = platform::TempDir::create("nerb-report-tool-");
  const std::string faulty = write_tool(dir.path(), "#!/bin/sh\nexit 0\n").string();
  const fs::path report = dir.path() / "report.xml";

  // Both checks fail an assertion against a tool that does nothing.
  run_suite(SuiteLaunch{
      {"--tool", faulty, "-q", "--junit", report.string(), "native_setup", "native_list_empty"},
      {},
      {}});
  std::string xml = read_file(report);
  EXPECT_EQ(schema_errors(xml), "") << xml;
  EXPECT_EQ(attribute(xml, "testsuites", "failures"), "2") << xml;
  EXPECT_EQ(attribute(xml, "testsuites", "errors"), "0");
  // Nothing follows "got: " because this tool writes nothing to stderr.
  EXPECT_NE(xml.find("<failure message=\"setup stderr should contain 'READY:testid', got: \" "
                     "type=\"assertion\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<property name=\"tool\" value=\"" + faulty + "\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<property name=\"version\" value=\""), std::string::npos);

  // A tool that is not there: every check is an error, not a failure.
  const std::string missing = (dir.path() / "missing").string();
  run_suite(SuiteLaunch{{"--tool", missing, "-q", "--junit", report.string()}, {}, {}});
  xml = read_file(report);
  EXPECT_EQ(schema_errors(xml), "") << xml;
  // No check is named in this run, so the suite runs its whole default set. The two 22s have to
  // change whenever that set grows or shrinks.
  EXPECT_EQ(attribute(xml, "testsuite", "tests"), "22");
  EXPECT_EQ(attribute(xml, "testsuite", "errors"), "22");
  EXPECT_EQ(attribute(xml, "testsuite", "failures"), "0");
  EXPECT_EQ(xml.find("<failure"), std::string::npos);
  // The match stops at the opening quote of `time`, whose value differs from run to run.
  EXPECT_NE(
      xml.find("<testcase name=\"native_setup\" classname=\"nerb-acceptance.lifecycle\" time=\""),
      std::string::npos);
  EXPECT_NE(xml.find("<error message=\"failed to run nerb setup testid: "), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("type=\"launch_error\""), std::string::npos);
}

// A repeated check in the elements CI servers read for re-run tests, still counted as failed:
// flakyFailure when other runs passed, rerunFailure when every run failed.
TEST(JunitStructure, RepeatedRunsAreReRunsAndTheCheckStillFails) {
  const platform::TempDir dir = platform::TempDir::create("nerb-report-tool-");
  // Kept beside the tool, outside the sandbox homes, so that the count carries over from one run
  // to the next. The file does not exist at the first setup, and the script then starts from 0.
  const fs::path count = dir.path() / "setups";
  // Every second setup answers nothing, so native_setup fails in runs 2 and 4 of 4.
  const std::string flaky =
      write_tool(dir.path(), "#!/bin/sh\nif [ \"$1\" = setup ]; then\n  n=$(($(cat '" +
                                 count.string() + "' 2>/dev/null || echo 0) + 1)); echo $n > '" +
                                 count.string() + "'\n  [ $((n % 2)) = 0 ] && exit 0\nfi\nexec '" +
                                 reference_tool_path().string() + "' \"$@\"\n")
          .string();
  // write_tool is given a folder but no file name, so a second script needs a folder of its own to
  // leave the first one in place.
  const platform::TempDir other = platform::TempDir::create("nerb-report-tool-");
  const std::string does_nothing = write_tool(other.path(), "#!/bin/sh\nexit 0\n").string();
  // `failed_runs` is how the check's failure message starts, `element` is the re-run element
  // expected for it, and `stack_trace` is that element's full text. The "passed" part appears just
  // when some runs passed.
  struct Case {
    const char* label;
    std::string tool;
    const char* failed_runs;
    const char* element;
    const char* stack_trace;
  };
  const Case cases[] = {
      {"fails now and then", flaky, "2 of 4", "flakyFailure",
       "runs 2, 4 of 4 failed with this message; 2 passed"},
      {"fails every time", does_nothing, "4 of 4", "rerunFailure",
       "runs 1, 2, 3, 4 of 4 failed with this message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path report = dir.path() / "report.xml";
    // One thread makes the four runs follow one another, so the flaky tool's count matches the run
    // number: setups 1 and 3 go on to the reference tool, 2 and 4 exit silently.
    const SuiteOutcome run =
        run_suite(SuiteLaunch{{"--tool", c.tool, "-q", "--repeat", "4", "--test-threads", "1",
                               "--junit", report.string(), "--exact", "native_setup"},
                              {},
                              {}});
    EXPECT_EQ(run.status, 1) << run.out;
    const std::string xml = read_file(report);
    EXPECT_EQ(schema_errors(xml), "") << xml;
    // Four runs of one check count as one test: the total is 1 for the flaky tool and for the one
    // that fails every time.
    EXPECT_EQ(attribute(xml, "testsuite", "failures"), "1") << xml;
    EXPECT_NE(xml.find(std::string("<failure message=\"") + c.failed_runs + " runs failed"),
              std::string::npos)
        << xml;
    // Matched up to the closing tag, so the element may hold nothing besides the stackTrace. Both
    // tools write nothing to stderr in a failing run, which is why the message ends at "got: " in
    // both cases.
    const std::string rerun = std::string("<") + c.element +
                              " message=\"setup stderr should contain 'READY:testid', "
                              "got: \" type=\"assertion\"><stackTrace>" +
                              c.stack_trace + "</stackTrace></" + c.element + ">";
    EXPECT_NE(xml.find(rerun), std::string::npos) << xml;
  }
}

// Compares two independent lists: the homes the report says it kept, and the entries really left
// in the temporary folder. Equality shows that both failed checks kept their home and that the
// passing native_list_empty did not.
TEST(KeepSandbox, KeepsExactlyTheHomesOfFailedChecks) {
  const platform::TempDir dir = platform::TempDir::create("nerb-report-tool-");
  // Handed to the suite as TMPDIR and kept apart from the tool's folder, so that the entries found
  // here afterwards come from the suite's run.
  const platform::TempDir temp = platform::TempDir::create("nerb-suite-temp-");
  // Passes native_list_empty only; native_setup and native_stop_all fail.
  const std::string tool =
      write_tool(dir.path(),
                 "#!/bin/sh\n[ \"$1\" = list ] && echo 'No online listeners. Pass --all to "
                 "include offline.' >&2\nexit 0\n")
          .string();
  const std::vector<std::string> checks = {"native_list_empty", "native_setup", "native_stop_all"};
  // --keep-sandbox has to stay at index 2: the second run below removes it by position.
  std::vector<std::string> args = {"--tool", tool, "--keep-sandbox", "--exact"};
  args.insert(args.end(), checks.begin(), checks.end());
  const SuiteOutcome run = run_suite(SuiteLaunch{args, {{"TMPDIR", temp.path().string()}}, {}});
  ASSERT_EQ(run.status, 1) << run.out;

  std::vector<std::string> noted;
  for (const std::string& check : {std::string("native_setup"), std::string("native_stop_all")}) {
    const std::size_t at = run.out.find("---- " + check + " ----");
    // Searched from the check's own heading on, so the note of an earlier check is not picked up.
    // If the heading is missing, `at` is npos, this search finds nothing either, and the assertion
    // below stops the test.
    const std::size_t note = run.out.find("note: sandbox home kept: ", at);
    ASSERT_NE(note, std::string::npos) << run.out;
    const std::size_t path = note + std::string_view("note: sandbox home kept: ").size();
    const fs::path kept = run.out.substr(path, run.out.find('\n', path) - path);
    EXPECT_EQ(kept.parent_path(), temp.path());
    // The fake tool creates no files, so this one shows that the home was kept with its contents
    // and not as an empty folder.
    EXPECT_TRUE(fs::exists(kept / ".claude" / "settings.json")) << kept;
    noted.push_back(kept.filename().string());
  }
  std::vector<std::string> left = entries_of(temp.path());
  // Neither the order of the notes nor that of the folder listing matters, so both are sorted
  // before they are compared.
  std::sort(noted.begin(), noted.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, noted);

  // Without the option nothing stays.
  const platform::TempDir clean = platform::TempDir::create("nerb-suite-temp-");
  // Drops --keep-sandbox and leaves the rest alone, so the same two checks fail again and the
  // option is the one difference between the runs.
  args.erase(args.begin() + 2);
  run_suite(SuiteLaunch{args, {{"TMPDIR", clean.path().string()}}, {}});
  EXPECT_EQ(entries_of(clean.path()), std::vector<std::string>{});
}

// Runs the suite with its standard output on a pseudo-terminal; returns all it wrote there.
std::string run_on_terminal(const std::vector<std::string>& args) {
  SuiteLaunch launch{args, {}, {}};
  launch.terminal_input = true;
  launch.terminal_output = true;
  const SuiteOutcome outcome = run_suite(launch);
  // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void. The output
  // is returned even after a failure.
  EXPECT_TRUE(outcome.finished) << outcome.out;
  return outcome.out;
}

// A status is drawn as a carriage return, the sequence that erases to the end of the line, and
// then the text, so each one overwrites the last. With one thread the steps are predictable: "done
// 0/2" while the first check runs, then "done 1/2". native_list_empty comes first although it is
// named second on the command line.
TEST(StatusLine, ShownOnATerminalAndClearedBeforeTheTotals) {
  const std::string tool = reference_tool_path().string();
  const std::string out = run_on_terminal(
      {"--tool", tool, "--exact", "native_setup", "native_list_empty", "--test-threads", "1"});
  EXPECT_NE(out.find("\r\x1b[Krunning 1, done 0/2: native_list_empty"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\x1b[Krunning 1, done 1/2: native_setup"), std::string::npos) << out;
  const std::size_t totals = out.find("test result: ");
  ASSERT_NE(totals, std::string::npos) << out;
  // The last thing drawn is a cleared line, not a status.
  const std::size_t last_clear = out.rfind("\r\x1b[K");
  EXPECT_LT(last_clear, totals);
  // The clearing sequence is 4 bytes long (return, escape, bracket, K), so this looks at what was
  // written straight after the last one.
  EXPECT_FALSE(out.substr(last_clear + 4).starts_with("running")) << out;
}

// Takes the two conditions apart: pretty output on a pipe, then JSON on a terminal. An escape byte
// anywhere fails the test, so colour codes are ruled out along with the status line, even though
// no --color option is given.
TEST(StatusLine, NeverOnAPipeNorInJson) {
  const std::string tool = reference_tool_path().string();
  const SuiteOutcome piped =
      run_suite(SuiteLaunch{{"--tool", tool, "--exact", "native_setup"}, {}, {}});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << piped.out;
  const std::string json =
      run_on_terminal({"--tool", tool, "--exact", "native_setup", "--format", "json"});
  EXPECT_EQ(json.find('\x1b'), std::string::npos) << json;
}

}  // namespace
}  // namespace nerb::test
