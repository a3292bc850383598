// The suite's own command line and console. Implemented in console_posix.cpp and
// console_win32.cpp.
#pragma once

#include <string>
#include <vector>

namespace nerb::platform {

// The arguments after the program name, as UTF-8. POSIX hands over `argv` unchanged; Windows
// reads the process's UTF-16 command line instead, so that no argument passes through the
// ANSI code page.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Readies standard output for the colour escape sequences of the report and says whether it
// shows them: a terminal on POSIX; on Windows a console in which virtual-terminal processing
// could be switched on.
bool prepare_color_output();

}  // namespace nerb::platform
