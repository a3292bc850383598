// What the tool wrote instead of an expected tag, told from the runs of a check's transcript:
// the tag on the run's other stream, or another tag for the same id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/transcript.h"

namespace nerb::frame {

// `text` is the output of one of `runs` that lacked `needle` ("SENT:p2ptest"); `lead_in` names
// the stream the check read when both hold the same text. One plain sentence, or nullopt
// when neither stream of that run shows anything of the kind:
// "the tool wrote SENT:p2ptest on stdout of [2], not on stderr" or
// "the tool answered NO_PERCH:p2ptest on stderr of [2] where SENT:p2ptest was expected".
std::optional<std::string> tag_observation(std::string_view text, std::string_view needle,
                                           std::string_view lead_in,
                                           const std::vector<report::ProgramRun>& runs);

// For an exit code the check did not expect: what the latest run that exited with `code` wrote
// on each stream, bounded, its tags where it wrote any: "stdout of [3]: empty; stderr of [3]:
// SENT:absentee"; nullopt when no run exited so.
std::optional<std::string> streams_of_exit(std::int32_t code,
                                           const std::vector<report::ProgramRun>& runs);

}  // namespace nerb::frame
