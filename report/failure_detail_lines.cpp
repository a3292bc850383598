#include "report/failure_detail_lines.h"

#include "report/expectation.h"
#include "report/folder_listing_text.h"
#include "report/text_difference.h"
#include "report/timeline.h"
#include "report/timing_margin.h"

namespace nerb::report {

std::vector<std::string> failure_block_lines(const Transcript& transcript) {
  // The observed lines are made of texts shown visibly already; the expected lines escape
  // theirs as they are worded.
  std::vector<std::string> lines = transcript.observed();
  if (std::string contract = transcript.contract(); !contract.empty()) {
    lines.push_back("contract: " + std::move(contract));
  }
  for (const Expectation& expectation : transcript.expectations()) {
    // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
    std::string line = "expected: ";
    line += expectation_line(expectation);
    lines.push_back(std::move(line));
  }
  for (std::string& line : failure_detail_lines(transcript)) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> failure_detail_lines(const Transcript& transcript) {
  std::vector<std::string> lines;
  for (const TextDifference& difference : transcript.differences()) {
    // The non-const reference lets each string be moved out instead of copied.
    for (std::string& line : difference_lines(difference)) lines.push_back(std::move(line));
    lines.push_back("  " + difference_words(difference));
  }
  for (std::string& line : margin_lines(transcript.margins())) lines.push_back(std::move(line));
  for (std::string& line : timeline_lines(timeline(transcript))) lines.push_back(std::move(line));
  for (const FolderListing& listing : transcript.sandbox_listings()) {
    for (std::string& line : listing_lines(listing)) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace nerb::report
