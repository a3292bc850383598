/*
 * Turns a missing tag or an unexpected exit code into a fact for the report. tag_observation()
 * splits the needle into its word and the rest from the colon on, looks for the whole needle on
 * the run's other stream, and only then for a different word before the same rest on either
 * stream. Nothing is recorded here: the caller gets the fact or nullopt.
 */
#include "frame/tag_observation.h"

#include "report/tag_words.h"
#include "report/transcript_text.h"

namespace nerb::frame {
namespace {

using report::is_tag_char;
using report::kLongestTagWord;

// The tag word of `needle` ("SENT" of "SENT:p2ptest"); empty when it is no tag.
std::string_view tag_word(std::string_view needle) {
  const std::size_t colon = needle.find(':');
  // A needle without a colon, with nothing before it, or with too long a word gives an empty view,
  // on which tag_observation() gives up.
  if (colon == 0 || colon == std::string_view::npos || colon > kLongestTagWord) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_tag_char(needle[i])) return {};
  }
  return needle.substr(0, colon);
}

// Another tag than `word` for the same ":rest" in `text`: "NO_PERCH:p2ptest"; empty if none.
std::string other_tag(std::string_view text, std::string_view word, std::string_view rest) {
  // `rest` starts with the colon, so it is never empty and cannot match at every position.
  for (std::size_t at = text.find(rest); at != std::string_view::npos;
       at = text.find(rest, at + 1)) {
    // Walks back from the colon over tag characters, at most kLongestTagWord of them: in
    // "NO_PERCH:p2ptest" the colon is at 8 and `start` ends at 0.
    std::size_t start = at;
    while (start > 0 && at - start < kLongestTagWord && is_tag_char(text[start - 1])) --start;
    const std::string_view found = text.substr(start, at - start);
    if (!found.empty() && found != word) return std::string(found) += rest;
  }
  return {};
}

}  // namespace

std::optional<report::Observation> streams_of_exit(const CapturedResult& result) {
  if (result.run == 0) return std::nullopt;
  report::Observation streams;
  streams.kind = report::ObservationKind::streams_at_exit;
  streams.run = result.run;
  streams.out = result.stdout_bytes;
  streams.err = result.stderr_bytes;
  return streams;
}

std::optional<report::Observation> tag_observation(const TextSource& read, std::string_view text,
                                                   std::string_view needle,
                                                   const std::vector<report::ProgramRun>& runs) {
  const std::string_view word = tag_word(needle);
  if (word.empty() || read.run == 0 || read.run > runs.size()) return std::nullopt;
  const std::string_view rest = needle.substr(word.size());
  // Runs are numbered from 1, so run 3 is runs[2]; the check above keeps the index in range.
  const report::ProgramRun& run = runs[read.run - 1];
  const bool read_err = read.stream == StreamName::standard_error;
  const StreamName other_stream =
      read_err ? StreamName::standard_output : StreamName::standard_error;
  const report::SharedBytes& other = read_err ? run.out : run.err;
  report::Observation fact;
  fact.run = read.run;
  fact.read_stream = read.stream;
  fact.tag = std::string(needle);
  // The exact tag on the wrong stream is the closer match, so it wins over another tag.
  if (other && other->view().find(needle) != std::string_view::npos) {
    fact.kind = report::ObservationKind::tag_on_other_stream;
    fact.stream = other_stream;
    return fact;
  }
  // The text the check read goes first. A stream with no bytes recorded becomes an empty view, in
  // which nothing is found.
  for (const auto& [stream, name] :
       {std::pair{text, read.stream},
        std::pair{other ? other->view() : std::string_view(), other_stream}}) {
    std::string found = other_tag(stream, word, rest);
    if (!found.empty()) {
      fact.kind = report::ObservationKind::other_tag;
      fact.stream = name;
      fact.found = std::move(found);
      return fact;
    }
  }
  return std::nullopt;
}

}  // namespace nerb::frame
