// The processes a check left running, named before the run's end ends them: pid, command line
// and the run of the tool each started during, as far as its start time tells.
#pragma once

#include <string_view>

#include "platform/process.h"
#include "report/reporter.h"
#include "report/transcript.h"

namespace nerb::harness {

// Ends everything `scope` still runs, and says what that was: how many processes, how many
// outlived the end, and each one the platform can name (`transcript`: the check's runs).
// A count of 0 when nothing ran.
report::Leftover end_and_name(platform::ProcessScope& scope, const report::Transcript& transcript,
                              std::string_view check);

}  // namespace nerb::harness
