// The perch record, info.json: one JSON object describing one perch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nerb::tool {

inline constexpr std::string_view kStateListener = "listener";
inline constexpr std::string_view kStateStopped = "stopped";
inline constexpr std::string_view kStateWorking = "working";

struct PerchRecord {
  std::string nerb_id;
  std::int64_t pid = 0;
  std::string mode = "listen";
  std::string started;  // "YYYY-MM-DDTHH:MM:SSZ"
  std::string session_id;
  std::string state;
};

// One line, no white space, members in the order nerb_id, pid, mode, started, session_id,
// state; no line feed at the end.
std::string record_to_json(const PerchRecord& record);

// Reads a record written by anyone: members in any order, white space and escapes allowed,
// unknown members ignored, missing ones left at their defaults (the id then comes from
// `folder_id`). Throws std::invalid_argument saying what is wrong.
PerchRecord record_from_json(std::string_view text, std::string_view folder_id);

}  // namespace nerb::tool
