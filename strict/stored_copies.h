// The copies of a message a tool left anywhere in its perch, each set beside the body that was
// sent and beside the text that was handed out, so that a report tells a body lost on
// delivery from one lost when it was handed out, and says so only when the copies decide it.
#pragma once

#include <filesystem>
#include <string_view>

#include "report/compared_text.h"

namespace nerb::strict {

// For each file under `perch` (its inbox, its read messages, anywhere in it; the first few, by
// path) that holds the first line of `body`: where it first parts from `body`, or that it
// holds the body whole; and whether it holds `handed`, the text handed out, where that is not
// the body whole. "The loss came when it was handed out" only when the one copy the tool left
// holds the body whole and none holds the text handed out. `shown` names the perch in the
// report ("perch bodybird"); `body_what` is the body sent. Says so when no file holds it.
void note_stored_copies(std::string_view body, const report::ComparedText& body_what,
                        std::string_view handed, const std::filesystem::path& perch,
                        std::string_view shown);

}  // namespace nerb::strict
