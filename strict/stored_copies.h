// The copies of a message a tool keeps in an inbox, set beside the body it should hold, so
// that a report tells a body lost on delivery from one lost when it was handed out.
#pragma once

#include <filesystem>
#include <string_view>

namespace nerb::strict {

// For each file in `inbox` (the first few, by name): a note of where it first parts from
// `body`, or an observed line that it holds the body whole. `shown` names the inbox in the
// report ("inbox of bodybird"); `body_what` names the body. Nothing when the inbox is empty
// or missing.
void note_stored_copies(std::string_view body, std::string_view body_what,
                        const std::filesystem::path& inbox, std::string_view shown);

}  // namespace nerb::strict
