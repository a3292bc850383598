#include <unistd.h>

#include "platform/host.h"

namespace nerb::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool prepare_color_output() {
  return stdout_is_terminal();
}

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace nerb::platform
