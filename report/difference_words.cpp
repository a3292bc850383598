/*
 * Picks the one sentence that describes a TextDifference. The cases overlap, so their order
 * matters: an empty tool text, one whole line added or lost, one text ending before the other, and
 * last a change with text left on both sides.
 */
#include "report/difference_words.h"

#include "report/transcript_text.h"

namespace nerb::report {
namespace {

std::string place(const TextPosition& at) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

}  // namespace

std::string difference_words(const TextDifference& difference) {
  const TextPosition& expected = difference.expected_at;
  // Has to come first: with a size of 0 the tool's text would also pass the test for one that
  // stops early.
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
  // An offset at or past the size means that this text has nothing left. With 12 bytes from the
  // tool, 7622 expected and both offsets at 12, only the tool's text has ended, and 7622 - 12 =
  // 7610 bytes are missing.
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
