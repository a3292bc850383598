#include "report/observation_text.h"

#include "platform/stopped_time.h"
#include "report/duration_text.h"
#include "report/tag_words.h"
#include "report/tool_text.h"

namespace nerb::report {
namespace {

using Steady = std::chrono::steady_clock;

std::string stream_of(const std::optional<StreamName>& stream) {
  return std::string(stream_word(stream.value_or(StreamName::standard_output)));
}

// "+812": running time into the check. Appended piece by piece: "literal" + string trips a
// false -Wrestrict in g++ 12.
std::string ms_into(Steady::time_point at, Steady::time_point origin) {
  std::string text = "+";
  text += ms_text(platform::running_between(origin, at));
  return text;
}

long long whole_ms_count(std::chrono::nanoseconds span) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

std::string whole_ms(std::chrono::nanoseconds span) {
  return std::to_string(whole_ms_count(span));
}

ObservationWords tag_words(const Observation& fact) {
  std::string which = "[";
  which += std::to_string(fact.run);
  which += ']';
  std::string sentence = "the tool ";
  if (fact.kind == ObservationKind::tag_on_other_stream) {
    // Tag characters and the check's own id today; escaped all the same, as every text
    // that was read from the tool's output.
    sentence += "wrote " + visible(fact.tag) + " on " + stream_of(fact.stream) + " of " + which +
                ", not on " + stream_of(fact.read_stream);
  } else {
    sentence += "answered " + visible(fact.found) + " on " + stream_of(fact.stream) + " of " +
                which + " where " + visible(fact.tag) + " was expected";
  }
  return {std::nullopt, std::move(sentence)};
}

ObservationWords settle_words(const Observation& fact) {
  const std::string perch = "perch " + fact.perch;
  if (fact.kind == ObservationKind::perch_seen) {
    return {perch + (fact.seen == PerchSeen::ready ? " ready" : " folder there, no ready marker"),
            std::nullopt};
  }
  std::string line = "settle ended (" + whole_ms(fact.span) + " ms)";
  if (fact.seen == PerchSeen::absent) line += "; " + perch + " not there";
  return {std::move(line), std::nullopt};
}

ObservationWords late_perch_words(const Observation& fact, Steady::time_point origin) {
  const std::string now = fact.at ? ms_into(*fact.at, origin) : std::string("+?");
  std::string sentence = "the receiver's perch " + fact.perch + " had not appeared when the " +
                         whole_ms(fact.span) + " ms settle ended; ";
  std::string line = "check failed; perch " + fact.perch;
  switch (fact.seen) {
    case PerchSeen::ready:
      line += " ready by then";
      sentence += "the suite found it ready at " + now + ", when the check failed";
      if (fact.marker_time) {
        sentence += " (its ready marker's file time, which the tool sets, reads " +
                    ms_into(*fact.marker_time, origin) + ")";
      }
      break;
    case PerchSeen::folder_only:
      line += " has a folder but no ready marker";
      sentence += "at " + now + ", when the check failed, it had a folder but no ready marker";
      break;
    case PerchSeen::absent:
      line += " not there";
      sentence += "it was still not there at " + now + ", when the check failed";
      break;
  }
  return {std::move(line), std::move(sentence)};
}

ObservationWords wake_words(const Observation& fact) {
  if (fact.kind == ObservationKind::output_arrived) {
    std::string line = "receiver's output arrived";
    if (fact.after_exit) {
      line += ", " + ms_text(*fact.after_exit) +
              " after it exited (something it left held its stdout open)";
    }
    return {std::move(line), std::nullopt};
  }
  const std::string allowance = ms_text(fact.span);
  std::string line = "deadline (" + allowance + " after the send); receiver still running";
  std::string sentence =
      fact.after_send
          ? "the receiver was woken: its output arrived " + ms_text(*fact.after_send) +
                " after the send, but it was still running at the " + allowance + " deadline"
          : "the receiver wrote nothing within " + allowance +
                " of the send and was still running at the deadline";
  return {std::move(line), std::move(sentence)};
}

// What a list showed wrong, told of the text the check read.
ObservationWords list_words(const Observation& fact) {
  const std::string read =
      source_name(TextSource{fact.run, fact.stream.value_or(StreamName::standard_output), 0, 0});
  if (fact.kind == ObservationKind::perch_still_listed) {
    return {std::nullopt, "perch " + fact.perch + ", which " + fact.after +
                              " was to take offline, is still listed online on " + read};
  }
  std::string wrong;
  for (const std::string& id : fact.perches) {
    if (!wrong.empty()) wrong += ", ";
    wrong += id;
  }
  std::string sentence =
      fact.should_name ? "of the perches it should name, " : "of the perches it should not name, ";
  sentence += read;
  sentence += fact.should_name ? " leaves out " : " names ";
  sentence += wrong;
  return {std::nullopt, std::move(sentence)};
}

// What the copies of a message the tool left in its perch hold.
ObservationWords stored_copy_words(const Observation& fact) {
  switch (fact.kind) {
    case ObservationKind::no_stored_copy:
      return {std::nullopt, "no file in " + fact.folder +
                                " holds the body's first line: the tool left no copy of it "
                                "there to compare"};
    case ObservationKind::stored_copies_not_compared:
      return {std::nullopt, std::to_string(fact.count) + " more files in " + fact.folder +
                                " hold the body's first line; not compared"};
    default:
      break;
  }
  std::string sentence = "the tool's stored message file " + fact.file + " in " + fact.folder +
                         " (" + std::to_string(fact.count) + " bytes)";
  if (fact.kind == ObservationKind::stored_copy_whole) {
    sentence += " holds the body whole";
    if (fact.loss_at_hand_out) sentence += ": the loss came when it was handed out";
  } else {
    sentence += " holds the text that was handed out, not the body whole";
  }
  return {std::nullopt, std::move(sentence)};
}

// The most of a stream an exit-code failure shows, and the most tags it names of one.
constexpr std::size_t kShownOfAStream = 80;
constexpr std::size_t kTagsShown = 3;

// "SENT:absentee, NO_PERCH:x" of the words in `text` shaped like tags; empty when none are.
std::string tags_in(std::string_view text) {
  std::string tags;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < kTagsShown;) {
    std::size_t word = i;
    while (word < text.size() && word - i < kLongestTagWord && is_tag_char(text[word])) ++word;
    if (word - i >= 2 && word < text.size() && text[word] == ':' &&
        (i == 0 || !is_tag_char(text[i - 1]))) {
      std::size_t end = word + 1;
      while (end < text.size() && end - i < kShownOfAStream && text[end] != '\n' &&
             text[end] != ' ' && text[end] != '\r')
        ++end;
      tags += (count++ > 0 ? ", " : "") + visible(text.substr(i, end - i));
      i = end;
      continue;
    }
    i = word > i ? word : i + 1;
  }
  return tags;
}

std::string stream_shown(const std::shared_ptr<const platform::ByteBuffer>& bytes) {
  if (!bytes) return "not read";
  const std::string_view text = bytes->view();
  if (text.empty()) return "empty";
  std::string tags = tags_in(text);
  if (!tags.empty()) return tags;
  std::string shown = "\"";  // appended apart: "literal" + string trips g++ 12's -Wrestrict
  shown += visible(text.substr(0, kShownOfAStream));
  shown += '"';
  if (text.size() > kShownOfAStream) shown += " (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

// "stdout of [3]: empty; stderr of [3]: SENT:absentee": each stream bounded, its tags where
// it holds any.
ObservationWords streams_words(const Observation& fact) {
  const std::string which = " of [" + std::to_string(fact.run) + "]: ";
  return {std::nullopt,
          "stdout" + which + stream_shown(fact.out) + "; stderr" + which + stream_shown(fact.err)};
}

// A stop of the suite has one line, with its length; its continuation is told by it.
ObservationWords stop_words(const Observation& fact) {
  if (fact.kind == ObservationKind::suite_continued) return {};
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
  std::string line = "the suite was stopped (Ctrl-Z) for ";
  line += whole_ms(fact.span);
  line += " ms; no time in this report counts it";
  return {std::move(line), std::nullopt};
}

// What the suite kept of a stream that passed its bound, against what the tool wrote on it.
ObservationWords bound_words(const Observation& fact) {
  const TextSource kept{fact.run, fact.stream.value_or(StreamName::standard_output), 0, fact.kept};
  std::string sentence = "the suite kept the first ";
  sentence += std::to_string(fact.kept);
  sentence += " bytes of ";
  sentence += source_name(kept);
  sentence += "; the receiver had written at least ";
  sentence += std::to_string(fact.written);
  sentence += " bytes by the time the check read it";
  return {std::nullopt, std::move(sentence)};
}

// "[4] send dozer nudger": the run's number and its arguments, escaped.
std::string run_named(const RunMoment& run) {
  std::string text = "[";
  text += std::to_string(run.run);
  text += ']';
  for (const std::string& arg : run.args) {
    text += ' ';
    text += visible(arg);
  }
  return text;
}

// "[1] poll dozer --once ended at +3620 ms, 90 ms after [4] send dozer nudger started
// (+3530 ms)": whole milliseconds of each moment from the check's start, and the gap
// between those figures.
ObservationWords end_start_words(const Observation& fact, Steady::time_point origin) {
  // On the running clock, as every time in a report: a Ctrl-Z between them is left out.
  const long long end_ms = whole_ms_count(platform::running_between(origin, fact.ended.at));
  const long long start_ms = whole_ms_count(platform::running_between(origin, fact.started.at));
  const bool after = end_ms >= start_ms;
  std::string sentence = run_named(fact.ended);
  sentence += " ended at +";
  sentence += std::to_string(end_ms);
  sentence += " ms, ";
  sentence += std::to_string(after ? end_ms - start_ms : start_ms - end_ms);
  sentence += after ? " ms after " : " ms before ";
  sentence += run_named(fact.started);
  sentence += " started (+";
  sentence += std::to_string(start_ms);
  sentence += " ms)";
  return {std::nullopt, std::move(sentence)};
}

}  // namespace

ObservationWords observation_words(const Observation& observation, Steady::time_point origin) {
  switch (observation.kind) {
    case ObservationKind::tag_on_other_stream:
    case ObservationKind::other_tag:
      return tag_words(observation);
    case ObservationKind::perch_seen:
    case ObservationKind::settle_ended:
      return settle_words(observation);
    case ObservationKind::late_perch_look:
      return late_perch_words(observation, origin);
    case ObservationKind::output_arrived:
    case ObservationKind::wake_deadline:
      return wake_words(observation);
    case ObservationKind::perch_still_listed:
    case ObservationKind::perches_named_wrong:
      return list_words(observation);
    case ObservationKind::no_stored_copy:
    case ObservationKind::stored_copy_whole:
    case ObservationKind::stored_copy_handed_out:
    case ObservationKind::stored_copies_not_compared:
      return stored_copy_words(observation);
    case ObservationKind::streams_at_exit:
      return streams_words(observation);
    case ObservationKind::suite_stopped:
    case ObservationKind::suite_continued:
      return stop_words(observation);
    case ObservationKind::output_bound_passed:
      return bound_words(observation);
    case ObservationKind::end_against_start:
      return end_start_words(observation, origin);
    case ObservationKind::exit_code:
      return {std::nullopt, "the tool exited " + std::to_string(observation.code) + "; expected " +
                                std::to_string(observation.expected_code)};
  }
  return {};
}

}  // namespace nerb::report
