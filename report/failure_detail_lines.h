// What the text reports and the JUnit failure body show below a failure's message: what the
// suite saw the tool do, the contract and what was expected, then where a compared text first
// differs, the margins of its timed steps, the timeline of a check with a background receiver,
// and what the sandbox homes held.
#pragma once

#include <string>
#include <vector>

#include "report/transcript.h"

namespace nerb::report {

// One line each, without line ends, already escaped for a terminal: the observed lines, then
// "contract: ...", "expected: ..." and the detail lines below.
std::vector<std::string> failure_block_lines(const Transcript& transcript);

// The detail lines alone: differences, margins, timeline, sandbox listings.
std::vector<std::string> failure_detail_lines(const Transcript& transcript);

}  // namespace nerb::report
