#include "harness/color.h"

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
  return terminal.stdout_is_terminal && !terminal.no_color && !terminal.dumb_terminal;
}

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

}  // namespace nerb::harness
