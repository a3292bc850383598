#include "platform/utf8_lossy.h"

#include <cstddef>

namespace nerb::platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
  int continuation_count;  // bytes after the lead; 0 for ASCII, -1 when not a lead byte
  unsigned char second_low;
  unsigned char second_high;
};

// The well-formed ranges of the Unicode Standard's table 3-7: the lead byte fixes how many
// continuation bytes follow and the range of the first of them (which rules out overlongs,
// surrogates and code points past U+10FFFF).
LeadByte classify(unsigned char b) {
  if (b < 0x80) return {0, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};
}

// Length of the well-formed sequence at `i`, or 0 when a maximal invalid subpart starts
// there; `invalid_end` then receives where that subpart ends.
std::size_t sequence_length(std::string_view bytes, std::size_t i, std::size_t& invalid_end) {
  const LeadByte lead = classify(static_cast<unsigned char>(bytes[i]));
  if (lead.continuation_count < 0) {
    invalid_end = i + 1;
    return 0;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < lead.continuation_count; ++k, ++j) {
    const unsigned char low = k == 0 ? lead.second_low : 0x80;
    const unsigned char high = k == 0 ? lead.second_high : 0xBF;
    if (j >= bytes.size() || static_cast<unsigned char>(bytes[j]) < low ||
        static_cast<unsigned char>(bytes[j]) > high) {
      invalid_end = j;
      return 0;
    }
  }
  return j - i;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid_end = 0;
    const std::size_t length = sequence_length(bytes, i, invalid_end);
    if (length == 0) {
      text += kReplacement;
      i = invalid_end;
    } else {
      text.append(bytes.substr(i, length));
      i += length;
    }
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid_end = 0;
    const std::size_t length = sequence_length(bytes, i, invalid_end);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace nerb::platform
