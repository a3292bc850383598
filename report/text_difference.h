// Where two texts part: the first byte at which they differ, as an offset and as a line and
// column, with a little of each side around it, for a failure that compares a whole text; and
// that difference as the reports write it, in lines and in plain words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/compared_text.h"

namespace nerb::report {

struct TextPosition {
  std::size_t offset = 0;  // 0-based, in bytes
  std::size_t line = 1;    // 1-based
  // 1-based, in characters: the one that holds the byte at `offset` (an invalid byte counts
  // as one).
  std::size_t column = 1;

  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// The offset of the first byte where `a` and `b` differ; where one is a prefix of the other,
// the length of the shorter. None when they are equal.
std::optional<std::size_t> first_difference(std::string_view a, std::string_view b);

// `offset` (at most the text's size) as a line and column of `text`.
TextPosition position_in(std::string_view text, std::size_t offset);

// Where in `text` a copy of `wanted` seems to begin: the start from which the longest prefix
// of `wanted` matches, the earliest among equals. Looks at a bounded number of starts.
std::size_t likely_start(std::string_view wanted, std::string_view text);

// Up to `radius` bytes of `text` either side of `offset`, never splitting a UTF-8 sequence:
// the character that holds `offset` begins `after`.
struct TextContext {
  std::string before;
  std::string after;
  bool cut_before = false;  // the text goes on before `before`
  bool cut_after = false;   // and after `after`
};
TextContext context_around(std::string_view text, std::size_t offset, std::size_t radius = 40);

// A difference that is one whole line: the tool's text holds the expected one whole but for a
// line more, or one of its lines less, and the rest follows unchanged.
enum class LineEdit { none, extra_line, missing_line };

// What a failure that compared a whole text notes beside its message: where the text the
// check expected and the tool's text first differ.
struct TextDifference {
  ComparedText expected_text;  // the message body given on stdin of [2]
  ComparedText tool_text;      // stdout of [3]
  TextPosition expected_at;
  TextPosition tool_at;
  std::size_t expected_size = 0;
  std::size_t tool_size = 0;
  TextContext expected_context;
  TextContext tool_context;
  LineEdit line_edit = LineEdit::none;
  std::size_t edited_line = 0;  // 1-based: of the tool's text (extra) or the expected (missing)
  std::string edited_text;      // that line, without its line feed
};

// "extra_line", "missing_line", "none": the names the JSON report gives them.
std::string_view line_edit_name(LineEdit edit);

// Compares `tool_text` from `tool_start` on with `expected`; none when it holds it whole.
std::optional<TextDifference> text_difference(std::string_view expected, std::string_view tool_text,
                                              std::size_t tool_start);

// "byte 5123 (line 48, column 17)".
std::string position_text(const TextPosition& at);

// `context` as the reports quote it: ..."before" | "after"...
std::string context_text(const TextContext& context);

// The lines a text report shows for `difference`, without line ends, escaped for a terminal:
//   first difference: byte 5123 (line 48, column 17) of the body sent (7650 bytes); byte 5123
//   (line 48, column 17) of the tool's stdout of [3] (7672 bytes)
//     expected:    ..."before" | "after"...
//     tool's text: ..."before" | "after"...
std::vector<std::string> difference_lines(const TextDifference& difference);

// A first difference in plain words: what of the expected text the tool's text lost or added.
// "empty: the tool's text is empty; ..." when it is; "added: ... but for one line more, line
// 81 of the tool's text: ..." or "lost: ... but for one line, ..." when one whole line is the
// difference; else "lost: the tool's text stops at line 2, column 1 of the expected text, after 12
// of its 7622 bytes; the other 7610 are missing", or what the tool added past the expected text's
// end, or where the two part when both go on.
std::string difference_words(const TextDifference& difference);

}  // namespace nerb::report
