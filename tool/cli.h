// The command line: the table of commands, parsing, and how errors become exit codes.
#pragma once

#include <string>
#include <vector>

namespace nerb::tool {

// Runs the command named by `args` (the arguments after the program name) and returns the
// exit code: 0 success, 1 operational failure, 2 usage error or invalid operand.
int run_command_line(const std::vector<std::string>& args);

}  // namespace nerb::tool
