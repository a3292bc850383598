/*
 * Reads the live-agent registry and takes single ids out of it. Both operations go through one
 * loader that checks the members used here, so later code can fetch them as strings without
 * testing types again. Removal edits the loaded JSON itself rather than a LiveRegistry, which lets
 * members unknown to this code survive the rewrite.
 */
#include "tool/registry.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "tool/errors.h"
#include "tool/files.h"
#include "tool/platform.h"

namespace nerb::tool {
namespace {

[[noreturn]] void corrupt(const std::filesystem::path& path, const std::string& reason) {
  throw ToolError(kExitFailure, "corrupt live-agent registry " + quoted(path) + ": " + reason +
                                    "\n(left as it is; repair or remove it)");
}

// The registry's JSON with its members checked, or nullopt when the file does not exist.
std::optional<nlohmann::ordered_json> load(const std::filesystem::path& path) {
  std::optional<std::string> text;
  try {
    // A missing file comes back as nullopt; other read failures throw and are turned into a
    // ToolError.
    text = platform::read_file(path);
  } catch (const std::system_error& error) {
    throw ToolError(kExitFailure, error.what());
  }
  if (!text) return std::nullopt;
  // Ordered, so that a rewrite keeps the members in the order they had in the file.
  nlohmann::ordered_json object;
  try {
    object = nlohmann::ordered_json::parse(*text);
  } catch (const nlohmann::json::parse_error& error) {
    corrupt(path, error.what());
  }
  if (!object.is_object()) corrupt(path, "it is not a JSON object");
  // Both members are optional; only a wrong type counts as corrupt.
  if (const auto ids = object.find("ids"); ids != object.end()) {
    if (!ids->is_array()) corrupt(path, "member \"ids\" is not an array");
    for (const auto& id : *ids) {
      if (!id.is_string()) corrupt(path, "member \"ids\" holds something other than strings");
    }
  }
  if (const auto last = object.find("last_used"); last != object.end() && !last->is_string()) {
    corrupt(path, "member \"last_used\" is not a string");
  }
  return object;
}

}  // namespace

std::filesystem::path registry_path(const std::filesystem::path& home) {
  return home / ".claude" / "LIVE_AGENT_IDS.json";
}

LiveRegistry read_registry(const std::filesystem::path& path) {
  LiveRegistry registry;
  const auto object = load(path);
  if (!object) return registry;
  if (const auto ids = object->find("ids"); ids != object->end()) {
    for (const auto& id : *ids) registry.ids.push_back(id.get<std::string>());
  }
  if (const auto last = object->find("last_used"); last != object->end()) {
    registry.last_used = last->get<std::string>();
  }
  return registry;
}

bool remove_from_registry(const std::filesystem::path& path, std::string_view id) {
  auto object = load(path);
  if (!object) return false;
  bool changed = false;
  if (const auto ids = object->find("ids"); ids != object->end()) {
    const auto before = ids->size();
    // Drops every occurrence: taking "a" out of ["a","b","a"] leaves ["b"], and the size going
    // from 3 to 1 marks the change.
    ids->erase(std::remove(ids->begin(), ids->end(), nlohmann::ordered_json(id)), ids->end());
    changed = ids->size() != before;
  }
  // A match here counts as a change by itself, even if "ids" does not hold the id. The member is
  // emptied, not removed.
  if (const auto last = object->find("last_used");
      last != object->end() && last->get<std::string>() == id) {
    *last = "";
    changed = true;
  }
  // Without a match the file is not rewritten at all.
  if (changed) write_file_atomically(path, object->dump());
  return changed;
}

}  // namespace nerb::tool
