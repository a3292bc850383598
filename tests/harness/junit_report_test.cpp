// Reads the JUnit report back with a conforming XML parser.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "harness/check_context.h"
#include "harness/check_entry.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "report/junit_reporter.h"
#include "tests/harness/harness_run.h"

namespace nerb::harness {
namespace {

namespace fs = std::filesystem;

// The document owns its nodes, so an xmlNode pointer taken from it is valid only while the XmlDoc
// lives. unique_ptr does not call this for a null document.
struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// Returns null when the bytes are not well-formed XML, or when the file could not be opened and
// the text is empty. No recovery option is passed, so a damaged report is not patched up. The
// "report.xml" argument only names the document for libxml2; nothing is read from that name.
XmlDoc parse_file(const fs::path& path) {
  // Binary mode keeps the platform from translating line ends before the parser sees them.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  const std::string text = bytes.str();
  return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "report.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// The view points into the node, so it must not outlive the document.
std::string_view name_of(const xmlNode* node) {
  return reinterpret_cast<const char*>(node->name);
}

// An absent attribute gives "<missing>", which sets it apart from an empty one and reads clearly
// in a failed comparison. Character references are already resolved: a written &#10; comes back as
// a line feed. xmlGetProp hands over a copy, which must go back through xmlFree.
std::string attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return "<missing>";
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// Gathers the text of the node and everything below it, with entities resolved.
std::string content(xmlNode* node) {
  xmlChar* value = xmlNodeGetContent(node);
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// Direct children only, in document order. The whitespace that indents the report is parsed as
// text nodes, so counting raw children would count the layout too.
std::vector<xmlNode*> elements(xmlNode* parent) {
  std::vector<xmlNode*> found;
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) found.push_back(child);
  }
  return found;
}

// Directory order is unspecified, so callers compare the result only with an empty list or a
// single name.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) {
    names.push_back(item.path().filename().string());
  }
  return names;
}

void fails_with_markup() {
  // XML 1.0 allows neither the control characters 0x01 and 0x1b nor U+FFFE and U+FFFF (EF BF BE
  // and EF BF BF). The bytes FF and C3 are not valid UTF-8 here, C3 being a lead byte with nothing
  // to follow it. E2 80 AE is U+202E, which XML does allow.
  test::fail_with(
      "first <line> & \"quoted\" 'single'\ttab\r\n"
      "second\x01 line\x1b[31m red\xEF\xBF\xBE\xEF\xBF\xBF \xff\xc3 \xe2\x80\xae end\n");
}

TEST(JunitReport, WellFormedWithEveryMessageIntact) {
  const platform::TempDir dir = platform::TempDir::create("harness-junit");
  const fs::path report = dir.path() / "report.xml";
  const harness::CheckEntry table[] = {
      test::entry("markup_fails", fails_with_markup),
      test::entry("passes", test::passing_check),
      test::entry("skipped", test::passing_check),
  };
  const test::HarnessRun run =
      test::run_on(table, {"--junit", platform::path_to_utf8(report), "--skip", "skipped", "-q"});
  EXPECT_EQ(run.status, 1);
  // Only the warning that the table's tool path is not there.
  EXPECT_TRUE(run.err.empty() || run.err.starts_with("warning: the tool ")) << run.err;
  EXPECT_EQ(test::lines_of(run.err).size(), run.err.empty() ? 0u : 1u) << run.err;
  // Nothing may stay beside the report, such as a temporary file.
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"report.xml"});

  // Kept for the rest of the test, as every node pointer below leads into it.
  const XmlDoc doc = parse_file(report);
  ASSERT_NE(doc, nullptr) << "report is not well-formed XML";
  xmlNode* root = xmlDocGetRootElement(doc.get());
  ASSERT_EQ(name_of(root), "testsuites");
  const auto suites = elements(root);
  ASSERT_EQ(suites.size(), 1u);
  xmlNode* suite = suites.front();
  EXPECT_EQ(name_of(suite), "testsuite");
  EXPECT_EQ(attribute(suite, "name"), "nerb-acceptance");
  // Three entries less the one left out by --skip: a skipped check is neither counted nor listed.
  EXPECT_EQ(attribute(suite, "tests"), "2");
  EXPECT_EQ(attribute(suite, "failures"), "1");

  auto cases = elements(suite);
  // The run's properties come first: the tool and the suite's version.
  ASSERT_FALSE(cases.empty());
  ASSERT_EQ(name_of(cases.front()), "properties");
  // With the properties gone, cases[0] and cases[1] are the two checks in table order.
  cases.erase(cases.begin());
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(attribute(cases[0], "name"), "markup_fails");
  EXPECT_EQ(attribute(cases[1], "name"), "passes");
  for (xmlNode* testcase : cases) {
    EXPECT_EQ(name_of(testcase), "testcase");
    EXPECT_EQ(attribute(testcase, "classname"), "nerb-acceptance");
    // stod throws when the text does not begin with a number, so "<missing>" fails here as well.
    EXPECT_NO_THROW((void)std::stod(attribute(testcase, "time")));
  }
  EXPECT_TRUE(elements(cases[1]).empty());

  // The failure, then the check's transcript (it ran no program).
  const auto failures = elements(cases[0]);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(name_of(failures[0]), "failure");
  EXPECT_EQ(attribute(failures[0], "type"), "assertion");
  EXPECT_EQ(name_of(failures[1]), "system-out");
  EXPECT_EQ(content(failures[1]), "(no program was run)\n");
  // What XML cannot carry stays told apart, in the escaped form of the text reports; the
  // rest (U+202E here) is carried as it is.
  const std::string whole =
      "first <line> & \"quoted\" 'single'\ttab\r\n"
      "second\\x01 line\\x1b[31m red\\u{fffe}\\u{ffff} \\xff\\xc3 \xe2\x80\xae end\n";
  // The attribute holds the whole message too, its line breaks as character references.
  EXPECT_EQ(attribute(failures[0], "message"), whole);
  // A parser turns a literal CR LF in element text into a single LF, so "\r\n" comes back whole
  // only if the carriage return was written as a character reference.
  EXPECT_EQ(content(failures[0]), whole);
}

// What the run had to clean up after the checks reaches a CI server's page too.
TEST(JunitReport, CarriesTheCleanupNotes) {
  const platform::TempDir dir = platform::TempDir::create("harness-junit");
  const fs::path report = dir.path() / "report.xml";
  // Driven directly, without a harness run, so the totals can hold leftovers that no real check
  // made. The reporter is still alive when the file is read: run_finished itself must leave a
  // complete report.
  report::JunitReporter reporter(report, "nerb-acceptance");
  reporter.check_finished(
      report::CheckResult{"a<b", 0, report::Outcome::passed, std::chrono::milliseconds(1), ""});
  report::RunTotals totals;
  totals.passed = 1;
  // The '<' in the name and the '&' in the folder below both need escaping to be read back
  // unchanged.
  totals.leftovers = {{"a<b", 2}};
  totals.left_folders = {{"a<b", "/tmp/home & co"}};
  reporter.run_finished(totals);

  const XmlDoc doc = parse_file(report);
  ASSERT_NE(doc, nullptr) << "report is not well-formed XML";
  const auto children = elements(elements(xmlDocGetRootElement(doc.get())).front());
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(name_of(children[1]), "system-err");
  EXPECT_EQ(content(children[1]),
            "note: ended 2 process(es) left running by a<b\n"
            "note: could not remove folder /tmp/home & co left by a<b\n");
}

TEST(JunitReport, ReplacesAnEarlierReport) {
  const platform::TempDir dir = platform::TempDir::create("harness-junit");
  const fs::path report = dir.path() / "report.xml";
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // the run starts. If it stayed ahead of the new root element, the parse would fail.
  std::ofstream(report) << "stale";
  const harness::CheckEntry table[] = {test::entry("passes", test::passing_check)};
  const test::HarnessRun run =
      test::run_on(table, {"--junit=" + platform::path_to_utf8(report), "-q"});
  EXPECT_EQ(run.status, 0);
  const XmlDoc doc = parse_file(report);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(attribute(elements(xmlDocGetRootElement(doc.get())).front(), "tests"), "1");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"report.xml"});
}

TEST(JunitReport, UnusablePathIsAUsageErrorBeforeAnythingRuns) {
  const platform::TempDir dir = platform::TempDir::create("harness-junit");
  const fs::path missing = dir.path() / "missing";
  // A check that would fail if it ran: status 2 rather than 1, with no output, shows that it was
  // never started.
  const harness::CheckEntry table[] = {test::entry("fails", test::failing_check)};
  const std::pair<fs::path, std::string> cases[] = {
      {missing / "report.xml",
       "error: --junit: no such directory '" + platform::path_to_utf8(missing) + "'\n"},
      {dir.path(), "error: --junit: '" + platform::path_to_utf8(dir.path()) + "' is a directory\n"},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(platform::path_to_utf8(path));
    const test::HarnessRun run = test::run_on(table, {"--junit", platform::path_to_utf8(path)});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, error);
    EXPECT_EQ(run.out, "");
  }
  // The missing folder was not created either.
  EXPECT_TRUE(files_in(dir.path()).empty());
}

// The report's folder goes away while the checks run; the tool path names it.
void removes_the_report_folder() {
  fs::remove_all(harness::current_check_context().tool_path);
}

TEST(JunitReport, FailureToWriteItFailsTheRun) {
  const platform::TempDir dir = platform::TempDir::create("harness-junit");
  const fs::path folder = dir.path() / "reports";
  fs::create_directory(folder);
  // The folder exists when the options are checked and is gone when the report is written, so the
  // error comes from the write and not from the usage check.
  const harness::CheckEntry table[] = {test::entry("removes", removes_the_report_folder)};
  const test::HarnessRun run =
      test::run_on(table, {"--junit", platform::path_to_utf8(folder / "report.xml"), "--tool",
                           platform::path_to_utf8(folder), "--format", "json"});
  // The only check passes, as its "ok" event below shows, so status 1 comes from the report alone.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\nerror: JUnit report: cannot write '" +
                         platform::path_to_utf8(folder / "report.xml") + "': "),
            std::string::npos)
      << run.err;
  // The JUnit error, after the warning that the tool given is a folder.
  EXPECT_EQ(test::lines_of(run.err).size(), 2u) << run.err;
  EXPECT_TRUE(run.err.starts_with("warning: the tool ")) << run.err;
  EXPECT_EQ(test::finish_events(run.out).at("removes").front().at("event"), "ok");
  // The removed folder was not made again to hold the report.
  EXPECT_TRUE(files_in(dir.path()).empty());
}

}  // namespace
}  // namespace nerb::harness
