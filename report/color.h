// Whether the report is coloured, and the colours it uses.
#pragma once

#include <string>
#include <string_view>

#include "harness/options.h"

namespace nerb::harness {

// What decides --color auto.
struct TerminalInfo {
  bool stdout_is_terminal = false;
  bool no_color = false;       // NO_COLOR set to a non-empty value
  bool dumb_terminal = false;  // TERM=dumb
  // The facts for this process's standard output and environment; changes nothing.
  static TerminalInfo detect();
};

bool use_color(ColorMode mode, const TerminalInfo& terminal);

enum class Color { green, red, yellow };

// `text` wrapped in the escape sequences for `color` when `enabled`, else unchanged.
std::string paint(std::string_view text, Color color, bool enabled);

}  // namespace nerb::harness
