// The masks take out what differs between runs and nothing else: a wording, a count, a fixed
// time limit or a byte count stays, so that changing it shows in a baseline.
#include "tests/suite/golden_mask.h"

#include <gtest/gtest.h>

#include <cctype>

namespace nerb::test {
namespace {

// Every case is masked with these same places. The paths overlap: the tool lies in the folder, its
// path is also how each sandbox home begins ("/nerb" and "/nerb-sandbox-..."), and the second
// spelling of the folder contains the first. A mask that replaced a shorter match first would
// leave "<tool>-sandbox-..." or "/private<tmp>".
const RunPlaces kPlaces{"/build/bin/nerb-acceptance", "/tmp/nerb-golden-Ab12Cd/nerb",
                        "/tmp/nerb-golden-Ab12Cd", "/private/tmp/nerb-golden-Ab12Cd"};

struct MaskCase {
  // Serves as the failure text and, with its punctuation replaced, as the test's name, so two
  // labels must still differ after that.
  const char* label;
  const char* report;
  // Equal to the report where nothing in it may be masked.
  const char* expected;
};

// Most cases set a value that varies beside one that must stay: "0.03s" becomes "<dur>s", while "1
// s" and "2.5 seconds" are kept. Homes are numbered by first appearance: xY3zQ9 comes first and is
// "<home>", Kk00aa is "<home-2>", and xY3zQ9 seen again is "<home>" once more.
const MaskCase kCases[] = {
    {"durations keep their unit", "check native_setup ... FAILED (0.03s)\nit had run for 1.00 s;",
     "check native_setup ... FAILED (<dur>s)\nit had run for <dur> s;"},
    {"fixed times and counts stay",
     "time limit of 1 s; 0 passed, 1 failed, 21 filtered out; 500 ms settle; byte 24 (line 2)",
     "time limit of 1 s; 0 passed, 1 failed, 21 filtered out; 500 ms settle; byte 24 (line 2)"},
    {"a version or a word after a number is no duration", "0.11.0 and 2.5 seconds, 3.0sx",
     "0.11.0 and 2.5 seconds, 3.0sx"},
    {"offsets into the check", "started at +0.00s, ended at +0.52s into the check",
     "started at +<dur>s, ended at +<dur>s into the check"},
    {"timeline entries lose their padding with their number",
     "timeline (ms into the check):\n      +0  [1] started\n    +512  [3] started\n",
     "timeline (ms into the check):\n  +<ms>  [1] started\n  +<ms>  [3] started\n"},
    {"a pid, not the command line", "  pid 20872: sleep 300, started during [1]",
     "  pid <pid>: sleep 300, started during [1]"},
    {"JSON times and pids by their keys",
     R"({"exec_time":0.017674,"started_at":0.000353,"ended_at":1.5e-05,"duration":0.004627,)"
     R"("ran_for":0.998281,"at_ms":508,"pid":6752,"limit_s":1,"stdout_bytes":13,"size":85})",
     R"({"exec_time":<dur>,"started_at":<dur>,"ended_at":<dur>,"duration":<dur>,)"
     R"("ran_for":<dur>,"at_ms":<ms>,"pid":<pid>,"limit_s":1,"stdout_bytes":13,"size":85})"},
    {"a stream's byte times, not a stream left empty",
     R"("stdout_first_byte_ms":3,"stdout_last_byte_ms":12,"stderr_first_byte_ms":null,)",
     R"("stdout_first_byte_ms":<ms>,"stdout_last_byte_ms":<ms>,"stderr_first_byte_ms":null,)"},
    {"the version",
     R"({"test_count":1,"version":"0.11.0"} <property name="version" value="0.11.0"/>)",
     R"({"test_count":1,"version":"<version>"} <property name="version" value="<version>"/>)"},
    {"JUnit's times, date and host",
     R"(<testsuite tests="1" time="0.018" timestamp="2027-01-01T03:07:17" hostname="vm">)",
     R"(<testsuite tests="1" time="<dur>" timestamp="<date>" hostname="<host>">)"},
    {"the suite and the tool",
     "/build/bin/nerb-acceptance --tool /tmp/nerb-golden-Ab12Cd/nerb --exact native_setup",
     "<suite> --tool <tool> --exact native_setup"},
    {"sandbox homes numbered as they first appear, by either path",
     "/private/tmp/nerb-golden-Ab12Cd/nerb-sandbox-xY3zQ9 /tmp/nerb-golden-Ab12Cd/nerb-sandbox-"
     "Kk00aa/.qor /private/tmp/nerb-golden-Ab12Cd/nerb-sandbox-xY3zQ9/.qor",
     "<home> <home-2>/.qor <home>/.qor"},
    {"the folder elsewhere, and what only looks like a home",
     "/tmp/nerb-golden-Ab12Cd/report.xml /tmp/nerb-golden-Ab12Cd/nerb-sandbox-abc",
     "<tmp>/report.xml <tmp>/nerb-sandbox-abc"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in MaskCase's namespace;
// without it a failure would show the struct's raw bytes.
void PrintTo(const MaskCase& c, std::ostream* out) {
  *out << c.label;
}

class Mask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Mask, ReplacesOnlyWhatVaries) {
  // Compares the whole text, so a mask that takes too much fails just as one that takes too
  // little.
  EXPECT_EQ(masked(GetParam().report, kPlaces), GetParam().expected);
}

// GoogleTest accepts only letters, digits and underscores here, and no name twice: "JUnit's times,
// date and host" becomes "JUnit_s_times__date_and_host".
INSTANTIATE_TEST_SUITE_P(Reports, Mask, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  // The cast below is needed because std::isalnum is undefined for a negative char.
  for (const char* c = info.param.label; *c != '\0'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

}  // namespace
}  // namespace nerb::test
