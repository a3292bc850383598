// What the text reports and the JUnit failure body show below a failure's message and its
// expected: lines: where a compared text first differs, the margins of its timed steps, the
// timeline of a check with a background receiver, and what the sandbox homes held.
#pragma once

#include <string>
#include <vector>

#include "report/transcript.h"

namespace nerb::report {

// One line each, without line ends, already escaped for a terminal.
std::vector<std::string> failure_detail_lines(const Transcript& transcript);

}  // namespace nerb::report
