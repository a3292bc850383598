// Perch ids come from the command line and become folder and file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nerb::tool {

// Why `id` cannot be a perch id, or nullopt when it can.
std::optional<std::string> perch_id_problem(std::string_view id);

// Throws ToolError (exit 2) "invalid perch id '...': reason" when `id` cannot be a perch id.
void require_valid_perch_id(std::string_view id);

// A worker perch's id ends in "-w" followed by digits ("build-w3").
bool has_worker_suffix(std::string_view id);

// `text` with control characters and bytes outside UTF-8 shown as \xNN, for messages.
std::string printable(std::string_view text);

}  // namespace nerb::tool
