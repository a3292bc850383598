// The host application's live-agent registry, <home>/.claude/LIVE_AGENT_IDS.json:
// {"ids":[...],"last_used":"..."}.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nerb::tool {

struct LiveRegistry {
  std::vector<std::string> ids;
  std::string last_used;
};

std::filesystem::path registry_path(const std::filesystem::path& home);

// A missing file reads as an empty registry. Throws ToolError (exit 1) naming the file when
// it cannot be read or parsed.
LiveRegistry read_registry(const std::filesystem::path& path);

// Takes `id` out of "ids" (and out of "last_used" when it names it), keeping every other
// member, and rewrites the file whole. Nothing is written when the file does not exist or
// does not hold `id`; a file that cannot be parsed is left as it is (ToolError, exit 1).
// True when the id was removed.
bool remove_from_registry(const std::filesystem::path& path, std::string_view id);

}  // namespace nerb::tool
