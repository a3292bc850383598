/*
 * Escapes arbitrary bytes for JSON strings and for XML text or attributes. Both functions first
 * make the input valid UTF-8 and then walk it byte by byte. That works because each byte of a
 * multi-byte character is 0x80 or above, so none can be mistaken for a quote, a backslash or a
 * control character.
 */
#include "harness/text_escape.h"

#include "platform/utf8_lossy.h"

namespace nerb::harness {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string valid_utf8(std::string_view text) {
  return platform::is_valid_utf8(text) ? std::string(text) : platform::decode_utf8_lossy(text);
}

}  // namespace

std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string valid = valid_utf8(text);
  std::string out;
  out.reserve(valid.size() + 2);
  out += '"';
  for (const char c : valid) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[static_cast<unsigned char>(c) & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Attribute values must be put between double quotes by the caller, since an apostrophe passes
// through unescaped.
std::string xml_escape(std::string_view text, XmlPlace place) {
  const std::string valid = valid_utf8(text);
  const bool attribute = place == XmlPlace::attribute;
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const char c = valid[i];
    switch (c) {
      case '&':
        out += "&amp;";
        // Here continue moves the outer loop on, past the control-character test below the switch.
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += attribute ? "&quot;" : "\"";
        continue;
      // Parsers turn a raw CR into LF everywhere, and tab or LF into a space in attributes.
      case '\r':
        out += "&#13;";
        continue;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        continue;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        continue;
      default:
        break;
    }
    // XML 1.0 cannot hold these controls even as character references, so they are replaced; tab,
    // LF and CR were dealt with above.
    if (static_cast<unsigned char>(c) < 0x20) {
      out += kReplacement;
    } else if (valid.compare(i, 3, "\xEF\xBF\xBE") == 0 ||
               valid.compare(i, 3, "\xEF\xBF\xBF") == 0) {  // U+FFFE, U+FFFF
      out += kReplacement;
      // The loop's own ++i passes the third byte, so three bytes become one replacement.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace nerb::harness
