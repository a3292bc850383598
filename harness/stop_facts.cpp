/*
 * Turns each job-control stop within the check's time into a pair of transcript facts, both filled
 * from one Observation so that they carry the same span.
 */
#include "harness/stop_facts.h"

#include "platform/stopped_time.h"

namespace nerb::harness {

void record_stops(report::Transcript& transcript, std::chrono::steady_clock::time_point until) {
  for (const platform::JobStop& stop : platform::stops_between(transcript.origin(), until)) {
    report::Observation fact;
    fact.kind = report::ObservationKind::suite_stopped;
    fact.at = stop.began;
    fact.span = stop.ended - stop.began;
    transcript.add_observation(fact);
    fact.kind = report::ObservationKind::suite_continued;
    fact.at = stop.ended;
    // Moved only here, since the first add still needs fact afterwards.
    transcript.add_observation(std::move(fact));
  }
}

}  // namespace nerb::harness
