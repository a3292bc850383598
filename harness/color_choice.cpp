/*
 * Gathers the facts about the terminal and environment first, then weighs them against the chosen
 * mode, so that the decision itself depends on its arguments alone.
 */
#include "harness/color_choice.h"

#include "platform/environment.h"
#include "platform/host.h"

namespace nerb::harness {

TerminalInfo TerminalInfo::detect() {
  TerminalInfo info;
  info.stdout_is_terminal = platform::stdout_is_terminal();
  for (const platform::EnvVar& var : platform::current_environment()) {
    if (var.name == "NO_COLOR" && !var.value.empty()) info.no_color = true;
    if (var.name == "TERM" && var.value == "dumb") info.dumb_terminal = true;
  }
  return info;
}

bool use_color(ColorMode mode, const TerminalInfo& terminal) {
  switch (mode) {
    case ColorMode::always:
      return true;
    case ColorMode::never:
      return false;
    case ColorMode::automatic:
      break;
  }
  // With NO_COLOR=1 on a terminal this gives false, while `always` has already returned true
  // above.
  return terminal.stdout_is_terminal && !terminal.no_color && !terminal.dumb_terminal;
}

}  // namespace nerb::harness
