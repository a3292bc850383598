/*
 * Checks how an expected text is compared with the tool's copy of it, from the first differing
 * byte up to the sentences a report prints. The early tests cover the pieces: the offset, its line
 * and column, the characters around it and the likely start of a copy. text_difference gathers
 * such facts for both sides in one record. It is given just the texts, so the tests name each
 * side's source in the record before they ask for the printed lines.
 */
#include "report/text_difference.h"

#include <gtest/gtest.h>

#include <string>

namespace nerb::report {
namespace {

// "é" is two bytes, "日" three, "🐦" four.
constexpr std::string_view kE = "\xC3\xA9";
constexpr std::string_view kSun = "\xE6\x97\xA5";
constexpr std::string_view kBird = "\xF0\x9F\x90\xA6";

struct DifferenceCase {
  std::string label;
  std::string a;
  std::string b;
  std::optional<std::size_t> offset;
  // Byte offset from 0, then line and column, both from 1.
  TextPosition in_a;  // where that offset is in `a`
};

TEST(FirstDifference, FindsTheFirstDifferingByteAndItsLineAndColumn) {
  const std::string e(kE), sun(kSun), bird(kBird);
  const DifferenceCase cases[] = {
      {"equal", "same\ntext", "same\ntext", std::nullopt, {}},
      {"both empty", "", "", std::nullopt, {}},
      {"at the start", "abc", "xbc", 0, {0, 1, 1}},
      {"in the middle of a line", "one\ntwo three\n", "one\ntwo thRee\n", 10, {10, 2, 7}},
      {"first is a prefix", "one\ntwo", "one\ntwo\nthree", 7, {7, 2, 4}},
      {"second is a prefix", "one\ntwo\nthree", "one\n", 4, {4, 2, 1}},
      {"empty against text", "", "x", 0, {0, 1, 1}},
      {"after multi-byte characters", "a" + e + sun + "x", "a" + e + sun + "y", 6, {6, 1, 4}},
      // The second byte of "é" differs from "è": the column is that of the character.
      {"inside a two-byte character", "caf" + e + "!", "caf\xC3\xA8!", 4, {4, 1, 4}},
      {"inside a four-byte character", sun + bird + "z", sun + "\xF0\x9F\x90\xA7z", 6, {6, 1, 2}},
      {"invalid bytes count one column each", "\xFF\xFEx", "\xFF\xFEy", 2, {2, 1, 3}},
  };
  for (const DifferenceCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<std::size_t> at = first_difference(c.a, c.b);
    EXPECT_EQ(at, c.offset);
    EXPECT_EQ(first_difference(c.b, c.a), c.offset) << "either order";
    if (at) {
      EXPECT_EQ(position_in(c.a, *at), c.in_a);
    }
  }
}

TEST(ContextAround, KeepsWholeCharactersAndSaysWhereItWasCut) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += std::string(kSun);  // 90 bytes
  // 46 = 15 * 3 + 1, so this character begins at byte 45, and the split between before and after
  // moves back to there.
  const std::size_t inside = 46;  // the second byte of the sixteenth character
  const TextContext context = context_around(text, inside, 10);
  // Before holds bytes 36 to 44, nine in all, since a fourth character would pass the limit of 10.
  // After holds bytes 45 to 56, twelve in all, since the character in which the limit falls is
  // kept whole.
  EXPECT_EQ(context.before, std::string(kSun) + std::string(kSun) + std::string(kSun));
  EXPECT_EQ(context.after,
            std::string(kSun) + std::string(kSun) + std::string(kSun) + std::string(kSun));
  EXPECT_TRUE(context.cut_before);
  EXPECT_TRUE(context.cut_after);

  const TextContext at_start = context_around("short", 0, 40);
  EXPECT_EQ(at_start.before, "");
  EXPECT_EQ(at_start.after, "short");
  EXPECT_FALSE(at_start.cut_before);
  EXPECT_FALSE(at_start.cut_after);

  // An offset equal to the size is valid: a text that ends early differs there. Three bytes back
  // from 5 is 2, so "sh" is left out.
  const TextContext at_end = context_around("short", 5, 3);
  EXPECT_EQ(at_end.before, "ort");
  EXPECT_EQ(at_end.after, "");
  EXPECT_TRUE(at_end.cut_before);
  EXPECT_FALSE(at_end.cut_after);
}

TEST(LikelyStart, FindsWhereTheLongestPartOfTheWantedTextBegins) {
  // Zero means a match at the very start as well as no match, so the result alone does not tell
  // them apart. In the last case "hel" at 0 is too short; the whole word begins at 4 and at 11,
  // and 4 wins.
  const struct {
    std::string wanted;
    std::string text;
    std::size_t start;
  } cases[] = {
      {"hello world", "hello world", 0},
      {"hello world", ">> hello wor1d", 3},
      {"hello world", "he said: hello worl", 9},
      {"abc", "xyz", 0},
      {"", "anything", 0},
      {"hello", "hel hello! hello", 4},  // the earliest of equal matches
  };
  for (const auto& c : cases) {
    EXPECT_EQ(likely_start(c.wanted, c.text), c.start) << c.wanted << " in " << c.text;
  }
}

TEST(TextDifference, PlacesTheDifferenceInBothTextsAndIsNoneWhenTheTextHoldsTheCopy) {
  const std::string body = "first\nsecond line\nthird\n";
  std::string tool = "header\n" + body + "__REPLY_TO__:x\n";
  // The 7 is where the copy begins, just past "header\n". The reply-to line is no difference,
  // because the whole body has been matched before it.
  EXPECT_FALSE(text_difference(body, tool, 7).has_value());

  tool[7 + 13] = 'X';  // the "l" of "line", the eighth character of its line
  const std::optional<TextDifference> difference = text_difference(body, tool, 7);
  ASSERT_TRUE(difference.has_value());
  EXPECT_EQ(difference->expected_at, (TextPosition{13, 2, 8}));
  EXPECT_EQ(difference->tool_at, (TextPosition{20, 3, 8}));
  EXPECT_EQ(difference->expected_context.after, body.substr(13));
  EXPECT_EQ(difference->tool_context.before, tool.substr(0, 20));
  EXPECT_EQ(difference->expected_size, body.size());
  EXPECT_EQ(difference->tool_size, tool.size());

  // The tool's text ends early: the difference is where it ends.
  const std::optional<TextDifference> cut = text_difference(body, "header\nfirst\nsec", 7);
  ASSERT_TRUE(cut.has_value());
  // "first\nsec" matches for 9 bytes, and 7 + 9 = 16 is the size of the tool's text.
  EXPECT_EQ(cut->expected_at.offset, 9u);
  EXPECT_EQ(cut->tool_at.offset, 16u);
  EXPECT_EQ(cut->tool_context.after, "");
}

ComparedText stdout_of(std::size_t run) {
  ComparedText text;
  text.kind = ComparedTextKind::handed_out;
  text.run = run;
  return text;
}

TEST(DifferenceLines, NameBothSidesAndEscapeControlBytes) {
  const std::string expected = "alpha\tbeta\x01gamma";
  const std::string tool = "alpha\tbeta\x02gamma";
  std::optional<TextDifference> difference = text_difference(expected, tool, 0);
  ASSERT_TRUE(difference.has_value());
  difference->expected_text.kind = ComparedTextKind::sent_body;
  difference->tool_text = stdout_of(3);
  const std::vector<std::string> lines = difference_lines(*difference);
  ASSERT_EQ(lines.size(), 3u);
  // Five letters, a tab and four letters come before the control byte. The tab counts as one
  // column, hence 11.
  EXPECT_EQ(lines[0],
            "first difference: byte 10 (line 1, column 11) of the message body (16 bytes); "
            "byte 10 (line 1, column 11) of the tool's stdout of [3] (16 bytes)");
  EXPECT_EQ(lines[1], R"(  expected:    "alpha\tbeta" | "\x01gamma")");
  EXPECT_EQ(lines[2], R"(  tool's text: "alpha\tbeta" | "\x02gamma")");
}

// A difference that is one whole line more or less is told apart from a cut or a change, and
// said so in words; an empty text is called empty.
TEST(LineEdits, AreNamedAndAnEmptyTextIsCalledEmpty) {
  struct Case {
    std::string label;
    std::string expected;
    std::string tool;
    LineEdit edit;
    // Counted in the tool's text for a line more, in the expected text for a line less; 0 without
    // such an edit.
    std::size_t line;
    std::string text;
    std::string words_start;
  };
  const std::string body = "one\ntwo\nthree\nfour\n";
  // With "two" lost, the texts part at byte 5, not 4, since "three" begins with "t" too; the edit
  // must still be told by whole lines. Losing just the last line is a missing line, but losing the
  // last three is a cut.
  const Case cases[] = {
      {"a line more", body, "one\ntwo\nextra\nthree\nfour\n", LineEdit::extra_line, 3, "extra",
       "added: the tool's text holds the expected text whole but for one line more, line 3 of "
       "the tool's text: \"extra\""},
      {"a line more, then what follows the copy", body, "one\nextra\ntwo\nthree\nfour\nREPLY\n",
       LineEdit::extra_line, 2, "extra", "added: "},
      {"a line less", body, "one\nthree\nfour\n", LineEdit::missing_line, 2, "two",
       "lost: the tool's text holds the expected text whole but for one line, line 2 of the "
       "expected text: \"two\""},
      {"the last line less", body, "one\ntwo\nthree\n", LineEdit::missing_line, 4, "four",
       "lost: the tool's text holds the expected text whole but for one line, line 4"},
      {"a line changed", body, "one\ntwo\nTHREE\nfour\n", LineEdit::none, 0, "",
       "changed: the texts part at line 3"},
      {"cut after a line", body, "one\n", LineEdit::none, 0, "",
       "lost: the tool's text stops at line 2, column 1 of the expected text, after 4 of its 19 "
       "bytes; the other 15 are missing"},
      {"empty", body, "", LineEdit::none, 0, "",
       "empty: the tool's text is empty; none of the expected text's 19 bytes are there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<TextDifference> difference = text_difference(c.expected, c.tool, 0);
    ASSERT_TRUE(difference);
    EXPECT_EQ(difference->line_edit, c.edit);
    EXPECT_EQ(difference->edited_line, c.line);
    EXPECT_EQ(difference->edited_text, c.text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(difference_words(*difference).rfind(c.words_start, 0), 0u)
        << difference_words(*difference);
  }
  TextDifference empty = *text_difference(body, "", 0);
  empty.tool_text = stdout_of(2);
  empty.expected_text.kind = ComparedTextKind::sent_body;
  EXPECT_EQ(difference_lines(empty).at(0),
            "the tool's text is empty: stdout of [2]; the message body has 19 bytes");
}

}  // namespace
}  // namespace nerb::report
