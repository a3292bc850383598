/*
 * Decides which texts can serve as perch ids and makes arbitrary text fit for messages. Ids are
 * held to Windows file-name rules on every platform. Validation and printing share one UTF-8
 * decoder step, which measures a sequence at a position, so both agree on what counts as valid.
 */
#include "tool/perch_id.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "tool/errors.h"

namespace nerb::tool {
namespace {

constexpr std::size_t kMaxIdBytes = 128;

// Length of the valid UTF-8 sequence starting at `pos`, or 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds apply to the second byte only, where the lead byte can narrow the range; later
  // bytes take the full 80 to BF. E0 80 80 is refused because 80 lies below A0.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII. They end in the
  // last branch, as do stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end of a text cut off in
  // mid-sequence.
  if (pos + length > text.size()) return 0;
  if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
  }
  return length;
}

std::string hex_byte(unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
  return buffer;
}

// Names that Windows reserves for devices, with or without an extension.
bool is_device_name(std::string_view id) {
  // Without a dot, find returns npos and substr keeps the whole id. "nul.txt" gives the stem
  // "nul", which is refused once in upper case.
  const std::string_view stem = id.substr(0, id.find('.'));
  std::string upper;
  for (char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view name : kPlain) {
    if (upper == name) return true;
  }
  // Exactly one digit from 1 to 9 counts, so COM1 is reserved while COM0 and COM10 pass.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

std::optional<std::string> perch_id_problem(std::string_view id) {
  if (id.empty()) return "it is empty";
  if (id == "." || id == "..") return "'.' and '..' name folders, not perches";
  // The limit counts bytes, not characters: 64 two-byte characters fit and 65 do not.
  if (id.size() > kMaxIdBytes) {
    return "it is longer than " + std::to_string(kMaxIdBytes) + " bytes";
  }
  for (std::size_t pos = 0; pos < id.size();) {
    const auto byte = static_cast<unsigned char>(id[pos]);
    if (byte < 0x20 || byte == 0x7F) return "it contains the control character " + hex_byte(byte);
    switch (id[pos]) {
      case '/':
        return "it contains '/'";
      case '\\':
        return "it contains '\\'";
      case ':':
      case '<':
      case '>':
      case '"':
      case '|':
      case '?':
      case '*':
        return std::string("it contains '") + id[pos] + "', which Windows file names cannot hold";
      default:
        break;
    }
    const std::size_t length = utf8_sequence_length(id, pos);
    if (length == 0) return "it is not valid UTF-8";
    pos += length;
  }
  // Calling back() needs a non-empty id, which the first check guarantees.
  if (id.back() == '.' || id.back() == ' ') {
    return "it ends with '.' or a space, which Windows drops from file names";
  }
  if (is_device_name(id)) return "Windows reserves it as a device name";
  return std::nullopt;
}

void require_valid_perch_id(std::string_view id) {
  if (const auto problem = perch_id_problem(id)) {
    throw ToolError(kExitUsage, "invalid perch id '" + printable(id) + "': " + *problem);
  }
}

bool has_worker_suffix(std::string_view id) {
  // Counts digits from the end. "build-w3" has one, and the rest, "build-w", ends in "-w", so it
  // is a worker; "build-w" has none and is not. The size test stops the count on an id made only
  // of digits.
  std::size_t digits = 0;
  while (digits < id.size() &&
         std::isdigit(static_cast<unsigned char>(id[id.size() - 1 - digits]))) {
    ++digits;
  }
  if (digits == 0) return false;
  return id.substr(0, id.size() - digits).ends_with("-w");
}

std::string printable(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    const std::size_t length = utf8_sequence_length(text, pos);
    // A bad byte is escaped alone and scanning resumes at the next one, so valid text after it
    // survives. Backslashes already in the text stay as they are, so the result cannot be turned
    // back reliably.
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      out += hex_byte(byte);
      ++pos;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace nerb::tool
