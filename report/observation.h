// What the suite saw while a check ran, as typed facts: the check's code records them when it
// makes the observation, and report/ alone puts them in words (observation_text.h), the same
// words in every format, while the JSON report carries them as data beside those words.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_buffer.h"
#include "report/text_source.h"

namespace nerb::report {

enum class ObservationKind {
  tag_on_other_stream,  // the expected tag was on the run's other stream
  other_tag,            // another tag for the same id where the expected one was looked for
  perch_seen,           // a look of a settle found the receiver's perch
  settle_ended,         // a settle's end, and whether its looks had found the perch
  late_perch_look,      // a look, when the check failed, at a perch its settle missed
  output_arrived,       // a watched receiver's output grew
  wake_deadline,        // the wake deadline passed with the receiver still running
  perch_still_listed,   // a list still names online a perch a stop was to take offline
  perches_named_wrong,  // a list that left out perches it should name, or named ones it should not
  no_stored_copy,       // no file in a perch holds a sent body's first line
  stored_copy_whole,    // a file the tool left in a perch holds the sent body whole
  stored_copy_handed_out,      // a file the tool left holds the text handed out, not the body
  stored_copies_not_compared,  // more files hold the body's first line than are compared
  exit_code,                   // a run exited with another code than the check expected
  streams_at_exit,             // what that run wrote on each stream
  // The suite stopped by job control (Ctrl-Z) while the check ran, and continued: each at
  // its moment, with the span it was held (`span`), which no time in a report counts.
  suite_stopped,
  suite_continued,
  output_bound_passed,  // a stream the check read passed what the suite keeps of it
  end_against_start,    // when one run ended against when another started
};

// What a look at a perch found.
enum class PerchSeen { absent, folder_only, ready };

// A run as a fact names it: its number as the reports give it, its arguments after the
// program (the tool's bytes among them, as given), and a moment of it.
struct RunMoment {
  std::size_t run = 0;
  std::vector<std::string> args;
  std::chrono::steady_clock::time_point at{};
};

struct Observation {
  ObservationKind kind = ObservationKind::output_arrived;
  std::size_t run = 0;  // numbered from 1 as the reports number runs; 0: of no one run
  // The stream the fact is about (where a tag was found); unset: of no stream.
  std::optional<StreamName> stream;
  // When the suite saw it, on the steady clock (the reports give it on the running clock);
  // unset for a fact found in what was kept rather than at a moment.
  std::optional<std::chrono::steady_clock::time_point> at;
  std::string tag;                        // the tag the check looked for (tag kinds)
  std::string found;                      // the tag written in its place (other_tag)
  std::optional<StreamName> read_stream;  // the stream the check read (tag kinds)
  std::string perch;                      // the perch looked at (perch kinds)
  PerchSeen seen = PerchSeen::absent;     // what the look found (perch kinds)
  std::chrono::nanoseconds span{0};       // the settle's length, the wake deadline, a stop's length
  // Running time from the send to the receiver's first output; unset: none came.
  std::optional<std::chrono::nanoseconds> after_send;
  // Running time from the receiver's exit to its output, for output that came after it.
  std::optional<std::chrono::nanoseconds> after_exit;
  // The file time of the perch's ready marker, which the tool sets (late_perch_look).
  std::optional<std::chrono::steady_clock::time_point> marker_time;
  // The perches a list got wrong (perches_named_wrong), in the order the check gave them.
  std::vector<std::string> perches;
  bool should_name = false;  // perches_named_wrong: left out (true) or named (false)
  std::string after;         // perch_still_listed: the step that was to take it offline
  // Stored copies: the folder looked in ("perch bodybird"), the file (escaped, as the tool
  // named it, under that folder), its size or the count of files not compared, and whether
  // the one whole copy, with none holding the text handed out, puts the loss at hand-out.
  std::string folder;
  std::string file;
  std::size_t count = 0;
  bool loss_at_hand_out = false;
  // exit_code: the code the run exited with and the one the check expected.
  std::int32_t code = 0;
  std::int32_t expected_code = 0;
  // streams_at_exit: what the suite kept of each stream; null: not read.
  std::shared_ptr<const platform::ByteBuffer> out;
  std::shared_ptr<const platform::ByteBuffer> err;
  // output_bound_passed: the bytes the suite kept of `stream`, and the least the tool had
  // written on it by the time the check read it.
  std::size_t kept = 0;
  std::size_t written = 0;
  // end_against_start: the run that ended, at its end, and the run that started, at its start.
  RunMoment ended;
  RunMoment started;
};

// "tag_on_other_stream", "other_tag", ...; "absent", "folder_only", "ready": as the JSON
// report names them.
std::string_view observation_kind_name(ObservationKind kind);
std::string_view perch_seen_name(PerchSeen seen);

}  // namespace nerb::report
