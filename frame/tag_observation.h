// What the tool wrote instead of an expected tag, told from the runs of a check's transcript:
// the tag on the run's other stream, or another tag for the same id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/captured_result.h"
#include "report/transcript.h"

namespace nerb::frame {

// `text`, read from `read`, lacked `needle` ("SENT:p2ptest"). What that run wrote instead, as
// a fact, or nullopt when neither of its streams shows anything of the kind: the tag on the
// other stream, or another tag for the same id on either.
std::optional<report::Observation> tag_observation(const TextSource& read, std::string_view text,
                                                   std::string_view needle,
                                                   const std::vector<report::ProgramRun>& runs);

// For an exit code the check did not expect: what the run of `result` wrote on each stream, as
// a fact; nullopt when no recorded run wrote them.
std::optional<report::Observation> streams_of_exit(const CapturedResult& result);

}  // namespace nerb::frame
