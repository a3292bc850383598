#include "report/folded_message.h"

#include <gtest/gtest.h>

#include <string>

namespace nerb::report {
namespace {

// Numbered lines, "line 1: the quick brown fox\n" on, about 30 bytes each.
std::string numbered_lines(int count) {
  std::string text;
  for (int line = 1; line <= count; ++line) {
    text += "line " + std::to_string(line) + ": the quick brown fox\n";
  }
  return text;
}

// A long quoted text keeps its head and tail; the lines around a difference found in the part
// left out stay between two counts of what was folded; a difference that cannot be placed
// once leaves the plain fold.
TEST(FoldedMessage, KeepsTheLinesAroundTheDifferenceBetweenHeadAndTail) {
  const std::string message = "got stdout: " + numbered_lines(300);
  const std::size_t at = message.find("line 150:") + 6;
  struct Case {
    const char* label;
    std::string before;
    std::string after;
    bool window;
  };
  const Case cases[] = {
      {"placed", message.substr(at - 20, 20), message.substr(at, 20), true},
      {"not found", "nowhere", " in the message", false},
      {"found twice", "", " the quick brown fox\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string folded = folded_message(message, c.before, c.after);
    EXPECT_TRUE(folded.starts_with("got stdout: line 1: ")) << folded;
    EXPECT_TRUE(folded.ends_with("line 300: the quick brown fox\n")) << folded;
    EXPECT_LT(folded.size(), 2048u);
    const std::size_t window = folded.find(
        "line 148: the quick brown fox\nline 149: the quick "
        "brown fox\nline 150: the quick brown fox\n"
        "line 151: the quick brown fox\nline 152: the");
    EXPECT_EQ(window != std::string::npos, c.window) << folded;
    const std::size_t first = folded.find(" bytes of the message folded here; the first");
    ASSERT_NE(first, std::string::npos) << folded;
    const std::size_t second = folded.find(" bytes of the message folded here ...]");
    EXPECT_EQ(second != std::string::npos, c.window) << folded;
    if (c.window) {
      EXPECT_LT(first, window);
      EXPECT_LT(window, second);
    }
  }
  EXPECT_EQ(folded_message("short", "sh", "ort"), "short");
}

}  // namespace
}  // namespace nerb::report
