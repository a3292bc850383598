// Whether the report is coloured: --color, and for `auto` what the terminal and the
// environment say.
#pragma once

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

}  // namespace nerb::harness
