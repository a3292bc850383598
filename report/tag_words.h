// What the reports take for a tag word of the tool's: a short run of upper-case letters and
// underscores before a colon ("SENT" of "SENT:p2ptest").
#pragma once

#include <cstddef>

namespace nerb::report {

// The longest tag word taken for one: the tool's tags are short upper-case words.
inline constexpr std::size_t kLongestTagWord = 40;

constexpr bool is_tag_char(char c) {
  return (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace nerb::report
