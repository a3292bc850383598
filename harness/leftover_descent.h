// Which run of its check a process left running came from, told by descent alone: the run's
// own process, a chain of parents that leads to it, or the process group it leads. What left
// both is named with every run it may have come from, never guessed at by the clock.
#pragma once

#include <vector>

#include "platform/process.h"
#include "report/reporter.h"
#include "report/transcript.h"

namespace nerb::harness {

// `process` as the reports name it, tied to one of `runs` (its check's, in order) as far as
// its descent tells. Not yet ended: the caller says whether it was.
report::LeftProcess left_process(const platform::RunningProcess& process,
                                 const std::vector<report::ProgramRun>& runs);

// Whether `executable` is another program than the one `command_line` names first (compared
// by file name, since a command line may name its program by a relative path or a link).
bool names_another_program(std::string_view command_line, std::string_view executable);

}  // namespace nerb::harness
