// The suite's own process: its command line, its console and the machine it runs on.
// Implemented in host.cpp, host_posix.cpp and host_win32.cpp.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nerb::platform {

// The arguments after the program name, as UTF-8. POSIX hands over `argv` unchanged; Windows
// reads the process's UTF-16 command line instead, so that no argument passes through the
// ANSI code page.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// True when the process's standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// True when `path` names the very regular file that standard output writes to (the same file
// by its identity, whatever the path): a second report written there would take its place.
bool is_stdout_file(const std::filesystem::path& path);

// Readies standard output for the colour escape sequences of the report (on Windows it
// switches on the console's virtual-terminal processing) and says whether it shows them.
// Changes the console's mode, so call it only when the report uses colour.
bool prepare_color_output();

// Number of hardware threads, at least 1.
unsigned cpu_count();

// The machine's name, as UTF-8; empty when the system does not say.
std::string host_name();

// Keeps the allocator from growing with threads started anew, run after run: glibc gives a
// new thread's allocations an arena of its own (up to eight a core), and each keeps what it
// freed. Limits the arenas to a few and hands back to the system what they hold free.
// Nothing where the allocator keeps no such memory.
void release_free_memory() noexcept;

}  // namespace nerb::platform
