// The matcher that the fault tables rely on must not accept a wrong message.
#include "tests/suite/expected_message.h"

#include <gtest/gtest.h>

#include <string_view>

namespace nerb::test {
namespace {

// The views point at string literals, so a row stays valid without owning its text.
struct MatchCase {
  std::string_view actual;
  // Only this side is searched for holes; a {{any}} in actual would count as plain text.
  std::string_view expected;
  bool matches;
};

TEST(ExpectedMessage, MatchesOnlyWhatTheHolesAllow) {
  // Rows without a hole need equality down to the last line break. In "a-b-c" the first hole takes
  // "a" and the second grows to "b-c", since the text must be used up.
  const MatchCase cases[] = {
      {"got: x\n", "got: x\n", true},
      {"got: x", "got: x\n", false},
      {"got: x\n", "got: x", false},
      {"failed to run nerb list: No such file", "failed to run nerb list: {{any}}", true},
      {"failed to run nerb stop: No such file", "failed to run nerb list: {{any}}", false},
      {"at /tmp/a1/.qor/nerbery/testid/ready", "at {{any}}/.qor/nerbery/testid/ready", true},
      {"at /tmp/a1/.qor/nerbery/other/ready", "at {{any}}/.qor/nerbery/testid/ready", false},
      {"at /tmp\n/x/ready", "at {{any}}/ready", false},
      {"a-b-c", "{{any}}-{{any}}", true},
      {"abc", "{{any}}-{{any}}", false},
  };
  for (const MatchCase& c : cases) {
    // Rows carry no label, so a failure prints both strings, and the remaining rows still run.
    EXPECT_EQ(message_matches(c.actual, c.expected), c.matches)
        << "actual: " << c.actual << "\nexpected: " << c.expected;
  }
}

}  // namespace
}  // namespace nerb::test
