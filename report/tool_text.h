// The one rendering of bytes a tool controls (what it wrote, the names it made, the command
// lines of what it left running) in every text the reports write: nothing in them acts on a
// terminal, hides, or starts a line of the report, and every such text has a bound.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace nerb::report {

// Writes `bytes` so that nothing in them acts on a terminal or hides: printable ASCII and
// valid UTF-8 text stay, a backslash is "\\", tab, carriage return and line feed are "\t",
// "\r" and "\n", every other control character and every byte of an invalid UTF-8 sequence is
// "\xHH", a C1 control or an invisible or bidirectional format character (U+200B, U+202E,
// U+FEFF, ...) "\u{HHHH}".
// With `line_breaks`, a line feed stays a line break and a backslash stays as it is (for a
// message of several lines, which may name a Windows path).
void write_visible(std::ostream& out, std::string_view bytes, bool line_breaks = false);
std::string visible(std::string_view bytes);

// The lower-case hexadecimal digit of the low four bits of `value`: the one table of digits
// behind these escapes, the XML reports' escapes of the same bytes and the suite's generated
// names.
constexpr char hex_digit(unsigned value) {
  return "0123456789abcdef"[value & 0xf];
}

// The most bytes of one name, path, link target or command line a report shows.
inline constexpr std::size_t kShownOfAName = 512;

// `visible(bytes)` when `bytes` is not longer than `most`; else the visible form of its first
// and last `most / 2` bytes (never splitting a UTF-8 sequence) around "[... N bytes left
// out ...]".
std::string visible_bounded(std::string_view bytes, std::size_t most = kShownOfAName);

// A path as the notes show one, bounded as visible_bounded: a Windows path keeps its single
// backslashes, and everything else is shown as write_visible shows it.
std::string visible_path(std::string_view path);

// What marks a line of a failure message after its first in the text reports, so that no
// line the tool wrote into a message starts a line of the report.
inline constexpr std::string_view kContinuationMark = "  | ";

// Writes a failure message for the text reports, its control characters made visible (its
// line breaks and backslashes kept): the first line as it is, every further line after
// kContinuationMark unless `own_lines` (the suite wrote every line break in it, and every
// byte of the tool's in it is visible already). Ends with a line feed.
void write_message_text(std::ostream& out, std::string_view message, bool own_lines);

// `text` with every line after its first behind kContinuationMark ("  |" for an empty one),
// its bytes as they are: the marking write_message_text gives a message whose lines are not
// its own.
std::string continuation_marked(std::string_view text);

}  // namespace nerb::report
