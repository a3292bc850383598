// The diff a failing baseline prints, and what holding a text against a baseline leaves.
#include "tests/suite/golden_baseline.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/temp_dir.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

TEST(UnifiedDiff, ShowsTheChangedLinesWithThreeLinesOfContext) {
  const std::string expected = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n";
  std::string actual = expected;
  actual.replace(actual.find("5\n"), 2, "five\n");
  actual.replace(actual.find("14\n"), 3, "");
  // Among the edits the changes now sit at positions 4, 5, 14 and 16. From 5 to 14 is 9, more than
  // the 7 that would join them, while 14 and 16 share the second hunk.
  actual += "16\n";
  // Changes more than six lines apart make two hunks.
  EXPECT_EQ(unified_diff(expected, actual, "old", "new"),
            "--- old\n+++ new\n"
            "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"
            "@@ -11,5 +11,5 @@\n 11\n 12\n 13\n-14\n 15\n+16\n"
            "first difference: line 5, column 1 (byte 8)\n"
            "  baseline: "
            "\"1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9\\n10\\n11\\n12\\n13\\n"
            "14\\n15\\n\"\n"
            "  actual:   "
            "\"1\\n2\\n3\\n4\\nfive\\n6\\n7\\n8\\n9\\n10\\n11\\n12\\n13\\n"
            "15\\n16\\n\"\n");
}

// The old side holds an escape byte; the new one a carriage return and a two-byte C1 control, with
// no final break, which calls for the marker line.
TEST(UnifiedDiff, EscapesControlBytesAndNamesAMissingLastLineBreak) {
  const std::string diff = unified_diff("a\x1b[8m\n", "a\r\xc2\x9b", "old", "new");
  EXPECT_NE(diff.find("-a\\x1b[8m\n+a\\x0d\\xc2\\x9b\n\\ No newline at end of file\n"),
            std::string::npos)
      << diff;
  // Searches the whole result, so the excerpts of the first difference must be escaped too.
  EXPECT_EQ(diff.find('\x1b'), std::string::npos);
  EXPECT_EQ(unified_diff("same\n", "same\n", "old", "new"), "");
}

// The steps build on each other: each finds the baseline and the copy as the step before left
// them.
TEST(Baseline, ADifferenceLeavesACopyAndSaysHowToApprove) {
  // When approving, the first call would write the baseline and return nothing, failing the
  // assertion that expects an explanation.
  if (approving_baselines()) GTEST_SKIP() << "approving: baselines are written, not compared";
  const platform::TempDir dir = platform::TempDir::create("nerb-golden-baseline-");
  const auto baseline = dir.path() / "case.pretty.txt";
  // The "actual" folder does not exist yet, so this also covers its creation.
  const auto copy = dir.path() / "actual" / "case.pretty.txt";

  const auto missing = hold_against_baseline("text\n", baseline, copy);
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("there is no baseline " + baseline.string()), std::string::npos);
  EXPECT_EQ(read_file(copy), "text\n");

  {
    // The inner scope closes the stream, so the text is in the file before the next comparison
    // reads it.
    std::ofstream file(baseline, std::ios::binary);
    file << "text\n";
  }
  EXPECT_FALSE(hold_against_baseline("text\n", baseline, copy).has_value());
  const auto changed = hold_against_baseline("other\n", baseline, copy);
  ASSERT_TRUE(changed.has_value());
  EXPECT_NE(changed->find("-text\n+other\n"), std::string::npos) << *changed;
  EXPECT_NE(changed->find("scripts/approve-golden.sh"), std::string::npos) << *changed;
  EXPECT_EQ(read_file(copy), "other\n");
  EXPECT_EQ(read_file(baseline), "text\n") << "a comparison leaves the baseline as it is";
  // The baseline still matches "text\n", so this call passes and must remove the copy holding
  // "other\n".
  EXPECT_FALSE(hold_against_baseline("text\n", baseline, copy).has_value());
  EXPECT_FALSE(std::filesystem::exists(copy)) << "a copy from a run that differed is removed";
}

}  // namespace
}  // namespace nerb::test
