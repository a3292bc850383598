// What Linux's /proc tells about processes. Internal to the platform layer.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace nerb::platform::native::proc {

struct ProcInfo {
  pid_t parent = 0;
  pid_t group = 0;
  bool zombie = false;
  bool stopped = false;  // by a signal or a terminal (T), or a tracer (t)
};

// Nullopt when the process is gone (or /proc cannot say).
std::optional<ProcInfo> info(pid_t pid);
// The children of `pid`, of all its threads.
std::vector<pid_t> children_of(pid_t pid);
// Every process on the system whose group is one of `groups`.
std::vector<pid_t> members_of_groups(const std::vector<pid_t>& groups);
// The process's command line, its arguments joined by spaces; empty when it cannot be read.
std::string command_line_of(pid_t pid);
// The clock tick since the boot at which the process started (field 22 of its stat), which
// no later process with the same id shares; nullopt when /proc cannot say.
std::optional<unsigned long long> start_tick_of(pid_t pid);
// The program the process runs (its exe link); empty when it cannot be read.
std::string executable_of(pid_t pid);
// The process's environment as the kernel keeps it: "NAME=value" entries, each ended by
// '\0'; empty when it cannot be read.
std::string environment_of(pid_t pid);

}  // namespace nerb::platform::native::proc
