#include "frame/tag_observation.h"

#include "report/transcript_text.h"

namespace nerb::frame {
namespace {

// The longest tag word taken for one: the tool's tags are short upper-case words.
constexpr std::size_t kLongestTagWord = 40;

bool is_tag_char(char c) {
  return (c >= 'A' && c <= 'Z') || c == '_';
}

// The tag word of `needle` ("SENT" of "SENT:p2ptest"); empty when it is no tag.
std::string_view tag_word(std::string_view needle) {
  const std::size_t colon = needle.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon > kLongestTagWord) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_tag_char(needle[i])) return {};
  }
  return needle.substr(0, colon);
}

// Another tag than `word` for the same ":rest" in `text`: "NO_PERCH:p2ptest"; empty if none.
std::string other_tag(std::string_view text, std::string_view word, std::string_view rest) {
  for (std::size_t at = text.find(rest); at != std::string_view::npos;
       at = text.find(rest, at + 1)) {
    std::size_t start = at;
    while (start > 0 && at - start < kLongestTagWord && is_tag_char(text[start - 1])) --start;
    const std::string_view found = text.substr(start, at - start);
    if (!found.empty() && found != word) return std::string(found) += rest;
  }
  return {};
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
      tags += (count++ > 0 ? ", " : "") + report::visible(text.substr(i, end - i));
      i = end;
      continue;
    }
    i = word > i ? word : i + 1;
  }
  return tags;
}

std::string stream_shown(const report::SharedBytes& bytes) {
  if (!bytes) return "not read";
  const std::string_view text = bytes->view();
  if (text.empty()) return "empty";
  std::string tags = tags_in(text);
  if (!tags.empty()) return tags;
  std::string shown = "\"";  // appended apart: "literal" + string trips g++ 12's -Wrestrict
  shown += report::visible(text.substr(0, kShownOfAStream));
  shown += '"';
  if (text.size() > kShownOfAStream) shown += " (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

}  // namespace

std::optional<std::string> streams_of_exit(const CapturedResult& result) {
  if (result.run == 0) return std::nullopt;
  const std::string which = " of [" + std::to_string(result.run) + "]: ";
  return "stdout" + which + stream_shown(result.stdout_bytes) + "; stderr" + which +
         stream_shown(result.stderr_bytes);
}

std::optional<report::Observation> tag_observation(const TextSource& read, std::string_view text,
                                                   std::string_view needle,
                                                   const std::vector<report::ProgramRun>& runs) {
  const std::string_view word = tag_word(needle);
  if (word.empty() || read.run == 0 || read.run > runs.size()) return std::nullopt;
  const std::string_view rest = needle.substr(word.size());
  const report::ProgramRun& run = runs[read.run - 1];
  const bool read_err = read.stream == StreamName::standard_error;
  const StreamName other_stream =
      read_err ? StreamName::standard_output : StreamName::standard_error;
  const report::SharedBytes& other = read_err ? run.out : run.err;
  report::Observation fact;
  fact.run = read.run;
  fact.read_stream = read.stream;
  fact.tag = std::string(needle);
  if (other && other->view().find(needle) != std::string_view::npos) {
    fact.kind = report::ObservationKind::tag_on_other_stream;
    fact.stream = other_stream;
    return fact;
  }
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
