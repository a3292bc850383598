/*
 * Builds a shell script around the reference tool, whose closing exec passes on the arguments and
 * leaves the tool's own exit status, runs the suite on a given tool, and joins status and outputs
 * into one text.
 */
#include "tests/suite/late_receiver_tool.h"

namespace nerb::test {

std::string late_receiver_tool(const std::string& delay) {
  // The blanks around $* let poll and --setup match as whole words, even at the ends of the
  // command line.
  return "#!/bin/sh\ncase \" $* \" in\n  *\" poll \"*\" --setup \"*)\n" + delay +
         "\n    ;;\nesac\nexec '" + reference_tool_path().string() + "' \"$@\"\n";
}

SuiteOutcome run_suite_on_tool(const std::filesystem::path& tool,
                               const std::vector<std::string>& args) {
  SuiteLaunch launch{{"--tool", tool.string(), "--color", "never"}, {}, {}};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  return run_suite(launch);
}

std::string shown(const SuiteOutcome& run) {
  return "exit " + std::to_string(run.status) + "\n" + run.out + run.err;
}

}  // namespace nerb::test
