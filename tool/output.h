// The tool's two output roads: tags and messages go to standard error, data to standard output.
#pragma once

#include <string_view>

#include "tool/platform.h"

namespace nerb::tool {

// One line on standard error (a tag such as "SENT:x", or a hint).
inline void say(std::string_view line) {
  platform::write_stderr(line);
  platform::write_stderr("\n");
}

// Data on standard output, written out before returning.
inline void print(std::string_view bytes) {
  platform::write_stdout(bytes);
}

}  // namespace nerb::tool
