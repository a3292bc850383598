#include "report/tool_text.h"

#include <algorithm>
#include <sstream>

#include "platform/utf8_lossy.h"
#include "report/stream_excerpt.h"

namespace nerb::report {
namespace {

void write_byte_escape(std::ostream& out, unsigned char byte) {
  const char escape[4] = {'\\', 'x', hex_digit(byte >> 4), hex_digit(byte)};
  out.write(escape, 4);
}

// The code point of the well-formed sequence of `length` bytes at the start of `bytes`.
char32_t code_point(std::string_view bytes, std::size_t length) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  switch (length) {
    case 1:
      return at(0);
    case 2:
      return (char32_t{at(0) & 0x1fu} << 6) | (at(1) & 0x3fu);
    case 3:
      return (char32_t{at(0) & 0x0fu} << 12) | (char32_t{at(1) & 0x3fu} << 6) | (at(2) & 0x3fu);
    default:
      return (char32_t{at(0) & 0x07u} << 18) | (char32_t{at(1) & 0x3fu} << 12) |
             (char32_t{at(2) & 0x3fu} << 6) | (at(3) & 0x3fu);
  }
}

// Characters that a terminal or a log viewer does not show as themselves: C1 controls, and
// the format characters that are invisible or reorder the text around them (zero-width
// spaces and joiners, direction marks, embeddings, overrides and isolates, the line and
// paragraph separators, the byte order mark, interlinear annotations), and the two
// noncharacters at the end of the basic plane.
bool hides(char32_t c) {
  return (c >= 0x80 && c < 0xa0) || c == 0xad || c == 0x61c || c == 0x180e ||
         (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
         (c >= 0x2060 && c <= 0x206f) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb) ||
         c == 0xfffe || c == 0xffff;
}

void write_code_point_escape(std::ostream& out, char32_t c) {
  out << "\\u{";
  int shift = c > 0xffff ? 20 : 12;
  for (; shift >= 0; shift -= 4) out << hex_digit(static_cast<unsigned>(c >> shift));
  out << '}';
}

// write_visible, with line feeds and backslashes kept as they are or not, each on its own.
void write_shown(std::ostream& out, std::string_view bytes, bool line_breaks, bool backslashes) {
  std::size_t run = 0;
  const auto flush = [&](std::size_t to) {
    if (to > run) out.write(bytes.data() + run, static_cast<std::streamsize>(to - run));
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte >= 0x20 && byte < 0x7f && byte != '\\') || (line_breaks && byte == '\n') ||
        (backslashes && byte == '\\')) {
      ++i;
      continue;
    }
    if (byte >= 0x80) {
      const std::size_t length = platform::utf8_sequence_length(bytes, i);
      if (length != 0) {
        if (const char32_t c = code_point(bytes.substr(i), length); hides(c)) {
          flush(i);
          write_code_point_escape(out, c);
          i += length;
          run = i;
          continue;
        }
        i += length;
        continue;
      }
    }
    flush(i);
    switch (byte) {
      case '\\':
        out << "\\\\";
        break;
      case '\t':
        out << "\\t";
        break;
      case '\r':
        out << "\\r";
        break;
      case '\n':
        out << "\\n";
        break;
      default:
        write_byte_escape(out, byte);
    }
    ++i;
    run = i;
  }
  flush(bytes.size());
}

}  // namespace

void write_visible(std::ostream& out, std::string_view bytes, bool line_breaks) {
  write_shown(out, bytes, line_breaks, /*backslashes=*/line_breaks);
}

std::string visible(std::string_view bytes) {
  std::ostringstream out;
  write_visible(out, bytes);
  return std::move(out).str();
}

std::string visible_bounded(std::string_view bytes, std::size_t most) {
  const StreamExcerpt excerpt = excerpt_of(bytes, most);
  if (excerpt.whole()) return visible(bytes);
  std::ostringstream out;
  write_visible(out, excerpt.head);
  out << "[... " << excerpt.left_out << " bytes left out ...]";
  write_visible(out, excerpt.tail);
  return std::move(out).str();
}

std::string visible_path(std::string_view path) {
  const StreamExcerpt excerpt = excerpt_of(path, kShownOfAName);
  std::ostringstream out;
  write_shown(out, excerpt.head, /*line_breaks=*/false, /*backslashes=*/true);
  if (excerpt.whole()) return std::move(out).str();
  out << "[... " << excerpt.left_out << " bytes left out ...]";
  write_shown(out, excerpt.tail, /*line_breaks=*/false, /*backslashes=*/true);
  return std::move(out).str();
}

std::string continuation_marked(std::string_view text) {
  std::string marked;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (at > 0) marked += end == at ? std::string_view("  |") : kContinuationMark;
    marked.append(text, at, end - at);
    if (end < text.size()) marked += '\n';
    at = end + 1;
  }
  return marked;
}

void write_message_text(std::ostream& out, std::string_view message, bool own_lines) {
  const std::string marked = own_lines ? std::string(message) : continuation_marked(message);
  message = marked;
  bool first = true;
  while (!message.empty()) {
    const std::size_t end = message.find('\n');
    write_visible(out, message.substr(0, end), /*line_breaks=*/true);
    out << '\n';
    first = false;
    if (end == std::string_view::npos) return;
    message.remove_prefix(end + 1);
  }
  if (first) out << '\n';
}

}  // namespace nerb::report
