/*
 * Formats durations for the reports. Seconds go through std::to_chars, which ignores the locale,
 * so the decimal separator is a point on any machine.
 */
#include "report/duration_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace nerb::report {
namespace {

template <typename... Format>
std::string to_text(double value, Format... format) {
  char buffer[64];
  // to_chars writes no terminating null, so the string is cut at `end`. A result longer than the
  // buffer is an error and gives "0".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

double to_seconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double>(duration).count();
}

}  // namespace

std::string fixed_seconds(std::chrono::nanoseconds duration, int decimals) {
  return to_text(to_seconds(duration), std::chars_format::fixed, decimals);
}

std::string plain_seconds(std::chrono::nanoseconds duration) {
  // Rounds to the nearest microsecond: 12,000,400 ns becomes 12,000 microseconds and prints as
  // "0.012".
  const auto micros = std::chrono::round<std::chrono::microseconds>(duration);
  // Fixed notation keeps tiny values out of exponent form.
  return to_text(static_cast<double>(micros.count()) / 1e6, std::chars_format::fixed);
}

long long whole_ms(std::chrono::nanoseconds duration) {
  // The cast drops the fraction: 1,999,999 ns gives 1.
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

std::string ms_text(std::chrono::nanoseconds duration) {
  return std::to_string(whole_ms(duration)) + " ms";
}

}  // namespace nerb::report
