// When one run of a check ended against when another started, from the times the transcript
// recorded: a fact a failure can rest a note on instead of a guessed cause.
#pragma once

#include <cstddef>
#include <optional>

#include "report/transcript.h"

namespace nerb::report {

// The fact of when run `ended_run` ended against when run `started_run` started, numbered
// from 1 as the reports number runs (worded "[1] poll dozer --setup --once ended at +3620 ms,
// 90 ms after [4] send dozer nudger started (+3530 ms)", or "... 880 ms before ...").
// Nullopt when either run is not in the transcript or the first one's end is not known.
std::optional<Observation> end_against_start(const Transcript& transcript, std::size_t ended_run,
                                             std::size_t started_run);

}  // namespace nerb::report
