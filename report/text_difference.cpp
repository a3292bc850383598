/*
 * Finds the first byte at which an expected text and the tool's text part, and words that place
 * for a report. text_difference() does the finding: it fills a TextDifference with position and
 * context in both texts and lets find_line_edit() judge whether one whole line explains it.
 * difference_lines() and difference_words() only read that struct; the headline also names the
 * texts from expected_text and tool_text, which text_difference() leaves at their defaults.
 * Offsets and sizes are in bytes, columns in characters, and quotes are cut at character starts.
 */
#include "report/text_difference.h"

#include <algorithm>

#include "platform/utf8_lossy.h"
#include "report/transcript_text.h"

namespace nerb::report {
namespace {

// Starts of a copy looked at in all, so that a hostile output cannot make the search long.
constexpr std::size_t kMaxStarts = 4096;

// Tells a UTF-8 continuation byte, 10xxxxxx, by its top two bits: 0xa9 & 0xc0 is 0x80, so it is
// one, while the lead byte 0xc3 gives 0xc0.
bool continues_sequence(char c) {
  return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The start of the UTF-8 sequence that holds `offset`: back over at most three continuation
// bytes, when a well-formed sequence starting there covers `offset`.
std::size_t character_start(std::string_view text, std::size_t offset) {
  // The end of the text counts as a boundary, and no byte is read there.
  if (offset >= text.size()) return offset;
  // Three steps back are enough, as a UTF-8 sequence has at most four bytes. In the two bytes c3
  // a9 with offset 1, the first step finds start 0 with length 2, more than back = 1, so 0 is
  // returned.
  for (std::size_t back = 1; back <= 3 && back <= offset; ++back) {
    // The bytes passed on the way back, the one at `offset` first, must be continuation bytes; an
    // ASCII or lead byte at `offset` ends the loop at once and is its own start.
    if (!continues_sequence(text[offset - back + 1])) break;
    const std::size_t start = offset - back;
    const std::size_t length = platform::utf8_sequence_length(text, start);
    if (length > back) return start;
    if (!continues_sequence(text[start])) break;
  }
  // A continuation byte that no well-formed sequence covers counts as a character of its own, so
  // invalid text still has a boundary here.
  return offset;
}

// A cut that does not end inside a UTF-8 sequence: moved forward to the next character start.
std::size_t forward_to_boundary(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  const std::size_t start = character_start(text, at);
  if (start == at) return at;
  // `at` lies inside a sequence, so the cut goes behind it: a two-byte character at 4 with `at` 5
  // gives 6.
  return std::min(text.size(), start + platform::utf8_sequence_length(text, start));
}

}  // namespace

std::string position_text(const TextPosition& at) {
  return "byte " + std::to_string(at.offset) + " (line " + std::to_string(at.line) + ", column " +
         std::to_string(at.column) + ")";
}

std::optional<std::size_t> first_difference(std::string_view a, std::string_view b) {
  // std::mismatch gets no end for `b`, so the range is held to the shorter length; otherwise it
  // would read past a shorter `b`.
  const std::size_t common = std::min(a.size(), b.size());
  const auto parted =
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
  const auto at = static_cast<std::size_t>(parted.first - a.begin());
  // Reaching `common` with unequal sizes means one text is a prefix of the other: "ab" and "abc"
  // part at 2. Two empty texts are equal.
  if (at == common && a.size() == b.size()) return std::nullopt;
  return at;
}

TextPosition position_in(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  TextPosition position;
  position.offset = offset;
  const std::size_t line_start = [&] {
    const std::size_t feed = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    return feed == std::string_view::npos ? 0 : feed + 1;
  }();
  position.line =
      1 + static_cast<std::size_t>(std::count(
              text.begin(), text.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
  // Counting stops at the start of the character that holds `offset`, so the bytes of one
  // character share a column: in a line of "a" and a two-byte character, offsets 1 and 2 are both
  // column 2.
  const std::size_t here = character_start(text, offset);
  for (std::size_t i = line_start; i < here;) {
    const std::size_t length = platform::utf8_sequence_length(text, i);
    // Where no well-formed sequence starts, the length is 0; stepping one byte keeps the loop
    // moving.
    i += length == 0 ? 1 : length;
    ++position.column;
  }
  return position;
}

// Measures the match at places where the first byte of `wanted` occurs. For "abc" in "abxabc",
// start 0 matches 2 bytes and start 3 all 3, so 3 is returned. The result is also 0 when nothing
// matches, so it is a place to compare from, not proof of a copy.
std::size_t likely_start(std::string_view wanted, std::string_view text) {
  if (wanted.empty() || text.empty()) return 0;
  std::size_t best = 0;
  std::size_t best_length = 0;
  std::size_t starts = 0;
  for (std::size_t at = text.find(wanted.front());
       at != std::string_view::npos && starts < kMaxStarts;
       at = text.find(wanted.front(), at + 1), ++starts) {
    const std::string_view from = text.substr(at);
    // nullopt means the rest of the text equals `wanted`, a full match; when the text goes on
    // after a full copy, the offset is wanted.size() as well.
    const std::size_t length = first_difference(wanted, from).value_or(wanted.size());
    if (length > best_length) {
      best = at;
      best_length = length;
      if (length == wanted.size()) break;
    }
  }
  return best;
}

TextContext context_around(std::string_view text, std::size_t offset, std::size_t radius) {
  offset = std::min(offset, text.size());
  const std::size_t here = character_start(text, offset);
  // The comparison keeps the subtraction from wrapping near the start of the text. Both edges move
  // forward to a character start, so with radius 40 `before` may hold up to three bytes fewer and
  // `after` up to three more.
  const std::size_t from = forward_to_boundary(text, here > radius ? here - radius : 0);
  const std::size_t to = forward_to_boundary(text, std::min(text.size(), here + radius));
  TextContext context;
  context.before = std::string(text.substr(from, here - from));
  context.after = std::string(text.substr(here, to - here));
  context.cut_before = from > 0;
  context.cut_after = to < text.size();
  return context;
}

namespace {

// Whether `text` from `at` on is exactly `rest`, or goes on past it only when `may_go_on`.
bool follows(std::string_view text, std::size_t at, std::string_view rest, bool may_go_on) {
  // substr() throws when `at` is past the end; `at` equal to the size is allowed and leaves an
  // empty tail.
  if (at > text.size()) return false;
  const std::string_view tail = text.substr(at);
  return may_go_on ? tail.starts_with(rest) : tail == rest;
}

// Where `expected` and `compared` first part at `at` (0-based, within both up to it): whether
// one whole line more in `compared`, or less, from the start of that line, is all there is.
void find_line_edit(std::string_view expected, std::string_view compared, std::size_t at,
                    bool may_go_on, TextDifference& difference) {
  // The texts are equal before `at`, so the line start found in `expected` holds for `compared`
  // too.
  const std::size_t feed = at == 0 ? std::string_view::npos : expected.rfind('\n', at - 1);
  const std::size_t line_start = feed == std::string_view::npos ? 0 : feed + 1;
  const std::string_view expected_rest = expected.substr(line_start);
  // Skips the tool's line and looks for the expected text after it: with "a\nc\n" expected and
  // "a\nb\nc\n" compared, they part at 2, the line "b" ends at 3 and "c\n" follows at 4, so "b" is
  // extra. A line without its line feed is not considered.
  const std::size_t tool_end = compared.find('\n', line_start);
  if (tool_end != std::string_view::npos &&
      follows(compared, tool_end + 1, expected_rest, may_go_on)) {
    difference.line_edit = LineEdit::extra_line;
    difference.edited_text = std::string(compared.substr(line_start, tool_end - line_start));
    return;
  }
  const std::size_t expected_end = expected.find('\n', line_start);
  if (expected_end != std::string_view::npos &&
      follows(compared, line_start, expected.substr(expected_end + 1), may_go_on)) {
    difference.line_edit = LineEdit::missing_line;
    difference.edited_text = std::string(expected.substr(line_start, expected_end - line_start));
  }
}

}  // namespace

std::string_view line_edit_name(LineEdit edit) {
  switch (edit) {
    case LineEdit::extra_line:
      return "extra_line";
    case LineEdit::missing_line:
      return "missing_line";
    default:
      return "none";
  }
}

std::optional<TextDifference> text_difference(std::string_view expected, std::string_view tool_text,
                                              std::size_t tool_start) {
  // A start past the end would make substr() throw; clamped, it compares against an empty text.
  tool_start = std::min(tool_start, tool_text.size());
  const std::string_view compared = tool_text.substr(tool_start);
  // Cutting the copy to the expected size keeps what follows it from counting as a difference:
  // "ab" against "abc" gives none. A copy that is too short still parts, at its end.
  const std::optional<std::size_t> at =
      first_difference(expected, compared.substr(0, std::min(compared.size(), expected.size())));
  if (!at) return std::nullopt;
  TextDifference difference;
  difference.expected_at = position_in(expected, *at);
  // The tool's position counts from the start of its whole text, not of the copy: tool_start 7 and
  // *at 5 give offset 12.
  difference.tool_at = position_in(tool_text, tool_start + *at);
  difference.expected_size = expected.size();
  difference.tool_size = tool_text.size();
  difference.expected_context = context_around(expected, *at);
  difference.tool_context = context_around(tool_text, tool_start + *at);
  // What follows the copy in the tool's text (a reply-to line, another message) may go on
  // after it; the line edit is judged on the copy.
  find_line_edit(expected, compared, *at, true, difference);
  if (difference.line_edit == LineEdit::extra_line) {
    // The line number counts in the tool's whole text, so lines before the copy are included.
    difference.edited_line = position_in(tool_text, tool_start + *at).line;
  } else if (difference.line_edit == LineEdit::missing_line) {
    difference.edited_line = difference.expected_at.line;
  }
  return difference;
}

namespace {

std::string difference_headline(const TextDifference& difference) {
  // An empty text has no place to point at, so the headline gives the expected size instead.
  if (difference.tool_size == 0) {
    return "the tool's text is empty: " + compared_text_name(difference.tool_text) + "; " +
           compared_text_name(difference.expected_text) + " has " +
           std::to_string(difference.expected_size) + " bytes";
  }
  std::string text = "first difference: " + position_text(difference.expected_at) + " of " +
                     compared_text_name(difference.expected_text) + " (" +
                     std::to_string(difference.expected_size) + " bytes); " +
                     position_text(difference.tool_at) + " of the tool's " +
                     compared_text_name(difference.tool_text) + " (" +
                     std::to_string(difference.tool_size) + " bytes)";
  if (difference.tool_at.offset >= difference.tool_size) text += ", where the tool's text ends";
  return text;
}

}  // namespace

std::string context_text(const TextContext& context) {
  // The dots stand outside the quotes, so they cannot be taken for part of the text.
  std::string text = context.cut_before ? "...\"" : "\"";
  text += visible(context.before);
  text += "\" | \"";
  text += visible(context.after);
  text += context.cut_after ? "\"..." : "\"";
  if (context.after.empty()) text += " (the text ends here)";
  return text;
}

std::vector<std::string> difference_lines(const TextDifference& difference) {
  return {difference_headline(difference),
          "  expected:    " + context_text(difference.expected_context),
          "  tool's text: " + context_text(difference.tool_context)};
}

namespace {

std::string place(const TextPosition& at) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

}  // namespace

std::string difference_words(const TextDifference& difference) {
  const TextPosition& expected = difference.expected_at;
  // Tested first, because the later cases describe a place in a text that has bytes.
  if (difference.tool_size == 0) {
    return "empty: the tool's text is empty; none of the expected text's " +
           std::to_string(difference.expected_size) + " bytes are there";
  }
  if (difference.line_edit == LineEdit::extra_line) {
    return "added: the tool's text holds the expected text whole but for one line more, line " +
           std::to_string(difference.edited_line) + " of the tool's text: \"" +
           visible(difference.edited_text) + "\"";
  }
  if (difference.line_edit == LineEdit::missing_line) {
    return "lost: the tool's text holds the expected text whole but for one line, line " +
           std::to_string(difference.edited_line) + " of the expected text: \"" +
           visible(difference.edited_text) + "\"";
  }
  // position_in() clamps an offset to the size, so reaching the size means nothing is left on that
  // side. With 20 bytes expected and the tool's text ending after 12, the message counts 8
  // missing.
  const bool tool_ended = difference.tool_at.offset >= difference.tool_size;
  const bool expected_ended = expected.offset >= difference.expected_size;
  if (tool_ended && !expected_ended) {
    return "lost: the tool's text stops at " + place(expected) + " of the expected text, after " +
           std::to_string(expected.offset) + " of its " + std::to_string(difference.expected_size) +
           " bytes; the other " + std::to_string(difference.expected_size - expected.offset) +
           " are missing";
  }
  if (expected_ended) {
    return "added: the tool's text goes on past the end of the expected text with " +
           std::to_string(difference.tool_size - difference.tool_at.offset) + " more bytes";
  }
  return "changed: the texts part at " + place(expected) + " of the expected text, " +
         std::to_string(expected.offset) + " bytes in";
}

}  // namespace nerb::report
