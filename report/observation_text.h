// The words of an observation: its line in the timeline of a failure and its sentence under
// the failure message, each where the kind has one. Every format takes them from here.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "report/observation.h"

namespace nerb::report {

struct ObservationWords {
  std::optional<std::string> timeline;  // "settle ended (500 ms); perch p2ptest not there"
  std::optional<std::string> observed;  // "the tool wrote SENT:x on stdout of [2], not on stderr"
};

// `origin`: the check's start, which times in the sentences count from.
ObservationWords observation_words(const Observation& observation,
                                   std::chrono::steady_clock::time_point origin);

}  // namespace nerb::report
