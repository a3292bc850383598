#include "report/text_escape.h"

#include <optional>
#include <sstream>

#include "platform/utf8_lossy.h"
#include "report/tool_text.h"

namespace nerb::report {
namespace {

// `text` itself when it is valid UTF-8 (the usual case: nothing is copied), else a decoded
// copy kept in `storage`.
std::string_view valid_utf8(std::string_view text, std::optional<std::string>& storage) {
  if (platform::is_valid_utf8(text)) return text;
  storage = platform::decode_utf8_lossy(text);
  return *storage;
}

// Hands `emit` the escaped text in pieces: each run that needs no escape as it stands, and the
// escape of each character that does. `escape` gives a character's escape, or nothing for a
// character that stays; it may also consume more of the text (by advancing `i`), a character
// that stays as well as one that is escaped.
template <typename Escape, typename Emit>
void escape_runs(std::string_view text, Escape&& escape, Emit&& emit) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t next = i;
    const std::string_view replacement = escape(text, next);
    if (replacement.data() == nullptr) {
      i = next;  // past a character of several bytes that stays
      continue;
    }
    if (i > run) emit(text.substr(run, i - run));
    emit(replacement);
    i = next;
    run = i + 1;
  }
  if (run < text.size()) emit(text.substr(run));
}

// The JSON escape of the character at `i`; null for one that stays.
std::string_view json_escape_of(std::string_view text, std::size_t& i, char (&scratch)[6]) {
  const char c = text[i];
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    default:
      break;
  }
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20) return {};
  scratch[0] = '\\';
  scratch[1] = 'u';
  scratch[2] = '0';
  scratch[3] = '0';
  scratch[4] = hex_digit(byte >> 4);
  scratch[5] = hex_digit(byte);
  return {scratch, 6};
}

// The XML escape of the character at `i`; null for one that stays. What XML 1.0 cannot carry
// (control characters other than tab, line feed and carriage return, bytes of invalid UTF-8,
// U+FFFE and U+FFFF) is written as the text reports write it, so that every byte can still be
// told: "\x1b", "\xff", "\u{fffe}".
std::string_view xml_escape_of(std::string_view text, std::size_t& i, XmlPlace place,
                               char (&scratch)[8]) {
  const bool attribute = place == XmlPlace::attribute;
  switch (text[i]) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return attribute ? "&quot;" : std::string_view();
    // Parsers turn a raw CR into LF everywhere, and tab or LF into a space in attributes.
    case '\r':
      return "&#13;";
    case '\n':
      return attribute ? "&#10;" : std::string_view();
    case '\t':
      return attribute ? "&#9;" : std::string_view();
    default:
      break;
  }
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte >= 0x20 && byte < 0x80) return {};
  if (byte >= 0x80) {
    const std::size_t length = platform::utf8_sequence_length(text, i);
    if (length == 3 &&
        (text.compare(i, 3, "\xEF\xBF\xBE") == 0 || text.compare(i, 3, "\xEF\xBF\xBF") == 0)) {
      i += 2;
      return text[i] == '\xBE' ? "\\u{fffe}" : "\\u{ffff}";
    }
    if (length != 0) {
      i += length - 1;
      return {};
    }
  }
  scratch[0] = '\\';
  scratch[1] = 'x';
  scratch[2] = hex_digit(byte >> 4);
  scratch[3] = hex_digit(byte);
  return {scratch, 4};
}

}  // namespace

void write_json_string_content(std::ostream& out, std::string_view text) {
  std::optional<std::string> storage;
  char scratch[6];
  escape_runs(
      valid_utf8(text, storage),
      [&scratch](std::string_view all, std::size_t& i) { return json_escape_of(all, i, scratch); },
      [&out](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      });
}

void write_json_string(std::ostream& out, std::string_view text) {
  out.put('"');
  write_json_string_content(out, text);
  out.put('"');
}

void write_xml_escaped(std::ostream& out, std::string_view text, XmlPlace place) {
  char scratch[8];
  escape_runs(
      text,
      [place, &scratch](std::string_view all, std::size_t& i) {
        return xml_escape_of(all, i, place, scratch);
      },
      [&out](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      });
}

std::string xml_escape(std::string_view text, XmlPlace place) {
  std::ostringstream out;
  write_xml_escaped(out, text, place);
  return std::move(out).str();
}

}  // namespace nerb::report
