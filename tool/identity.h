// Finding the caller's own perch for commands that act for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tool/environment.h"
#include "tool/store.h"

namespace nerb::tool {

// In this order: the explicit operand; else the perch whose record carries the caller's
// NERB_SESSION_ID (of several, the most recently started normal one); else the live-agent
// registry (its last_used, or its only id). Otherwise throws ToolError (exit 1)
// "Could not determine your perch: ...", ending with `way_out`, the command line that names
// the perch explicitly. An invalid operand throws ToolError (exit 2).
std::string resolve_own_perch(const std::optional<std::string>& operand, const Environment& env,
                              const Store& store, std::string_view way_out);

}  // namespace nerb::tool
