// The suite's process entry: hands the check table and the command line to the harness.
#include <iostream>
#include <string>
#include <vector>

#include "frame/check.h"
#include "frame/harness/harness.h"
#include "frame/platform/process.h"

int main(int argc, char** argv) {
  nerb::platform::prepare_process();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return nerb::harness::run_harness(nerb::frame::check_table(), args, NERB_FIXED_TOOL_PATH,
                                    std::cout, std::cerr);
}
