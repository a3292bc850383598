// The records the reports read, as members of the JSON report's objects.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "report/folder_listing.h"
#include "report/in_flight_text.h"
#include "report/json_writer.h"
#include "report/repeat_tally.h"
#include "report/reporter.h"
#include "report/text_difference.h"
#include "report/timing_margin.h"
#include "report/transcript.h"

namespace nerb::report {

// The runs of a transcript as an array, one object a run; outputs are written whole (up to
// kReportedOfAStream). With `origin` (the check's start), each run carries "started_at" and
// "ended_at" from there.
void write_transcript_json(
    JsonWriter& json, const std::vector<ProgramRun>& runs,
    std::optional<std::chrono::steady_clock::time_point> origin = std::nullopt);

// What a failure report shows beyond its message, as members: "expected", "differences" and
// "sandbox_homes", each only when there is something to say.
void write_failure_details_json(JsonWriter& json, const Transcript& transcript);

// "transcript" and its "notes", as members.
void write_transcript_members_json(JsonWriter& json, const Transcript& transcript);

// [{"step":"settle","allowance_ms":500,"used_ms":412,"left_ms":88}, ...]; used_ms and left_ms
// are null when the sign was not seen within the allowance.
void write_margins_json(JsonWriter& json, const std::vector<TimingMargin>& margins);

// {"runs":4,"failed":2,"messages":[...],"margins":[...]}; each message with its first
// failing run's details and transcript.
void write_tally_json(JsonWriter& json, const RepeatTally& tally);

// {"limit_s":10,"stopped_processes":0,"in_flight":{...} or null}: a time-out's facts.
void write_time_limit_json(JsonWriter& json, const TimeLimitPassed& passed);

// For a run where the platform named leftover processes:
// "leftovers":[{"check":...,"count":1,"not_ended":0,"processes":[{"pid":4242,
// "command_line":"sleep 300","from":"process_group","run":"[1] setup testid","ended":true}]}];
// at most kListedLeftProcesses processes a check, then "not_listed" counts the others, and
// each command line shortened to kReportedOfACommandLine bytes (stream_excerpt.h).
inline constexpr std::size_t kReportedOfACommandLine = 4096;
void write_leftovers_json(JsonWriter& json, const std::vector<Leftover>& leftovers);

// One step of the tool: its run, how long it took and the threshold of a slow one.
void write_slow_step_json(JsonWriter& json, const ToolStep& step);

}  // namespace nerb::report
