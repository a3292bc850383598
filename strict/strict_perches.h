// What several strict checks share: the session variable, perch records written as
// fixtures, and launches that leave the caller's session out.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "frame/sandbox_home.h"
#include "frame/tool_launch.h"

namespace nerb::strict {

inline constexpr std::string_view kSessionVar = "NERB_SESSION_ID";
// How long a receiver is given to start waiting before a message is sent to it.
inline constexpr std::chrono::milliseconds kSettle{500};

// Lays out the perch `id` under `data_root` the way the tool keeps a registered perch: an
// empty inbox, an empty ready marker and its record, one line of JSON. `state` is
// "listener" for a normal perch and "working" for a worker. Bare form on failure.
void write_perch(const std::filesystem::path& data_root, std::string_view id,
                 std::string_view state, std::string_view session);

// A launch for `home` without the caller's session, so that nothing but its operands
// names the caller.
frame::ToolLaunch sessionless_launch(const frame::SandboxHome& home);

// The text of a path, for a variable's value.
std::string path_text(const std::filesystem::path& path);

}  // namespace nerb::strict
