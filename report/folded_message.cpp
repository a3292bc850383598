#include "report/folded_message.h"

#include <algorithm>

#include "report/stream_excerpt.h"

namespace nerb::report {
namespace {

// Lines kept either side of the difference, and the most bytes kept on each side.
constexpr int kLinesAround = 2;
constexpr std::size_t kMostAround = 400;

// Ends `text` with a line that counts `left_out` bytes folded away.
void add_fold_line(std::string& text, std::size_t left_out, bool first) {
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  std::string line = "[... " + std::to_string(left_out) + " bytes of the message folded here";
  if (first) {
    line +=
        "; the first difference below locates the change, the JSON and JUnit reports hold "
        "the message whole";
  }
  text += line + " ...]\n";
}

// Where the window around `at` begins: kLinesAround line starts back, at most kMostAround
// bytes, never before `floor`, never inside a UTF-8 sequence.
std::size_t window_start(std::string_view text, std::size_t at, std::size_t floor) {
  std::size_t start = at;
  for (int line = 0; line <= kLinesAround; ++line) {
    const std::size_t newline =
        start > floor ? text.rfind('\n', start - 1) : std::string_view::npos;
    if (newline == std::string_view::npos || newline < floor) {
      start = floor;
      break;
    }
    start = newline;
  }
  if (start > floor) ++start;  // the line after the newline
  start = std::max(start, at > kMostAround ? at - kMostAround : 0);
  while (start < at && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return start;
}

// Where it ends: after kLinesAround more line ends, at most kMostAround bytes, never past
// `ceiling`, never inside a UTF-8 sequence.
std::size_t window_end(std::string_view text, std::size_t at, std::size_t ceiling) {
  std::size_t end = at;
  for (int line = 0; line <= kLinesAround && end < ceiling; ++line) {
    const std::size_t newline = text.find('\n', end);
    end = newline == std::string_view::npos ? ceiling : std::min(newline + 1, ceiling);
  }
  end = std::min(end, at + kMostAround);
  while (end > at && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return end;
}

}  // namespace

std::string folded_message(std::string_view message, std::string_view before,
                           std::string_view after) {
  if (message.size() <= kFoldMessageAbove) return std::string(message);
  const StreamExcerpt excerpt = excerpt_of(message, 1024);
  const std::size_t head_end = excerpt.head.size();
  const std::size_t tail_start = message.size() - excerpt.tail.size();
  std::string text(excerpt.head);

  const std::string near = std::string(before) + std::string(after);
  const std::size_t found = near.empty() ? std::string_view::npos : message.find(near, head_end);
  const bool once =
      found != std::string_view::npos && message.find(near, found + 1) == std::string_view::npos;
  const std::size_t at = found + before.size();
  if (once && at > head_end && at + after.size() < tail_start) {
    const std::size_t start = window_start(message, at, head_end);
    const std::size_t end = window_end(message, at, tail_start);
    if (start > head_end) add_fold_line(text, start - head_end, true);
    text += message.substr(start, end - start);
    if (end < tail_start) add_fold_line(text, tail_start - end, false);
  } else {
    add_fold_line(text, excerpt.left_out, true);
  }
  text += excerpt.tail;
  return text;
}

}  // namespace nerb::report
