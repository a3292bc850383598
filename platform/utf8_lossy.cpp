#include "platform/utf8_lossy.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Where the first byte at or after `i` that is not ASCII stands, or the end. Eight bytes are
// looked at a time: captured text is mostly ASCII.
std::size_t skip_ascii(std::string_view bytes, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  while (i + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if ((word & kHighBits) != 0) break;
    i += 8;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

// The end of the well-formed run that starts at `i`; a maximal invalid subpart, if any,
// starts there.
std::size_t valid_run_end(std::string_view bytes, std::size_t i) {
  for (;;) {
    i = skip_ascii(bytes, i);
    if (i == bytes.size()) return i;
    std::size_t invalid_end = 0;
    const std::size_t length = sequence_length(bytes, i, invalid_end);
    if (length == 0) return i;
    i += length;
  }
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  append_utf8_lossy(bytes, text);
  return text;
}

void append_utf8_lossy(std::string_view bytes, std::string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t end = valid_run_end(bytes, i);
    out.append(bytes.substr(i, end - i));
    if (end == bytes.size()) return;
    std::size_t invalid_end = end + 1;
    sequence_length(bytes, end, invalid_end);
    out += kReplacement;
    i = invalid_end;
  }
}

bool is_valid_utf8(std::string_view bytes) {
  return valid_run_end(bytes, 0) == bytes.size();
}

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
  std::size_t invalid_end = 0;
  return sequence_length(bytes, i, invalid_end);
}

}  // namespace nerb::platform
