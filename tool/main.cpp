// nerb: messages between named endpoints (perches) of agent sessions.
#include "tool/cli.h"
#include "tool/platform.h"

int main(int argc, char** argv) {
  nerb::tool::platform::init_process();
  return nerb::tool::run_command_line(nerb::tool::platform::utf8_arguments(argc, argv));
}
