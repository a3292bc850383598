// The one table of hexadecimal digits behind the suite's escapes and generated names.
#pragma once

namespace nerb::report {

// The lower-case hexadecimal digit of the low four bits of `value`.
constexpr char hex_digit(unsigned value) {
  return "0123456789abcdef"[value & 0xf];
}

}  // namespace nerb::report
