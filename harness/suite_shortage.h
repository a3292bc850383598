// When the suite itself cannot go on: no thread, or no memory, for its own work. The system's
// limits are named, never the tool; by then every check's processes are ended and its home
// removed (the run loop sees to it as the failure passes through it).
#pragma once

#include <ostream>

namespace nerb::harness {

// The exit status when the machine's or the user's limits end the run: the suite could get no
// thread or memory for its own work, or a check could not get a thread or process, a
// descriptor or memory even with no other check running. Apart from every other status.
inline constexpr int kResourceShortageStatus = 3;

// Writes one "error: " line on `err` for the exception being handled (call it in a catch
// block) and returns kResourceShortageStatus. Allocates nothing of its own.
int report_suite_shortage(std::ostream& err) noexcept;

}  // namespace nerb::harness
