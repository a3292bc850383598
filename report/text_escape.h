// Escaping of captured text for the JSON and XML reports. The input is meant to be UTF-8: JSON
// carries its decoding (an invalid byte sequence as U+FFFD), XML each byte it cannot carry in
// the escaped form of the text reports.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace nerb::report {

// Writes a JSON string literal, quotes included, that decodes back to `text`. It is written
// piece by piece, so that a long text is not copied first.
void write_json_string(std::ostream& out, std::string_view text);
// Writes the escaped characters of `text` without the quotes, to write one string in pieces.
void write_json_string_content(std::ostream& out, std::string_view text);

enum class XmlPlace { text, attribute };

// `text` escaped for element content or a double-quoted attribute value, so that a
// parser hands back exactly `text`, except that what XML 1.0 cannot carry (control characters
// other than tab, line feed and carriage return, bytes of invalid UTF-8, U+FFFE, U+FFFF) is
// written as the text reports write it: "\x1b", "\xff", "\u{fffe}".
std::string xml_escape(std::string_view text, XmlPlace place);
void write_xml_escaped(std::ostream& out, std::string_view text, XmlPlace place);

}  // namespace nerb::report
