/*
 * Puts the ANSI colour sequence before the text and the reset after it, or returns a plain copy
 * when colour is off.
 */
#include "report/color.h"

namespace nerb::report {

std::string paint(std::string_view text, Color color, bool enabled) {
  if (!enabled) return std::string(text);
  std::string_view start;
  switch (color) {
    case Color::green:
      start = "\x1b[32m";
      break;
    case Color::red:
      start = "\x1b[31m";
      break;
    case Color::yellow:
      start = "\x1b[33m";
      break;
  }
  std::string out(start);
  out += text;
  out += "\x1b[0m";
  return out;
}

}  // namespace nerb::report
