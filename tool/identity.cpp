/*
 * Works out which perch the caller is, trying the operand, then the session, then the registry,
 * and stopping at the first that yields an id. A source that finds nothing returns nullopt and
 * hands over to the next, while an invalid id throws at once instead of falling through.
 */
#include "tool/identity.h"

#include <tuple>
#include <vector>

#include "tool/errors.h"
#include "tool/files.h"
#include "tool/perch_id.h"
#include "tool/registry.h"

namespace nerb::tool {
namespace {

std::optional<std::string> from_session(const std::string& session_id, const Store& store) {
  if (session_id.empty()) return std::nullopt;
  const Perch* best = nullptr;
  // Normal perches before workers, then the latest start, then the id for a stable choice.
  const auto rank = [](const Perch& perch) {
    // Tuples compare left to right and true ranks above false, so a normal perch beats a worker
    // that started later. On equal starts the greater id wins, b over a.
    return std::make_tuple(!perch.is_worker(), perch.record.started, perch.record.nerb_id);
  };
  // Held in a local for the whole search because best points into it.
  const std::vector<Perch> perches = store.load_all();
  for (const Perch& perch : perches) {
    if (perch.record.session_id != session_id) continue;
    if (best == nullptr || rank(*best) < rank(perch)) best = &perch;
  }
  if (best == nullptr) return std::nullopt;
  return best->record.nerb_id;
}

std::optional<std::string> from_registry(const Environment& env) {
  if (!env.home) return std::nullopt;
  const auto path = registry_path(*env.home);
  const LiveRegistry registry = read_registry(path);
  std::optional<std::string> id;
  // A last_used entry wins however many ids are listed. Without one, a single id is unambiguous,
  // but two ids give no answer.
  if (!registry.last_used.empty()) {
    id = registry.last_used;
  } else if (registry.ids.size() == 1) {
    id = registry.ids.front();
  }
  if (id) {
    // This id did not pass the operand check, and callers build folder paths from it. The exit
    // code is the operational one because the command line is not at fault.
    if (const auto problem = perch_id_problem(*id)) {
      throw ToolError(kExitFailure, "the live-agent registry " + quoted(path) +
                                        " names an invalid perch id '" + printable(*id) +
                                        "': " + *problem);
    }
  }
  return id;
}

}  // namespace

std::string resolve_own_perch(const std::optional<std::string>& operand, const Environment& env,
                              const Store& store, std::string_view way_out) {
  if (operand) {
    // Only the form of the id is checked here; whether the perch exists is left to the caller.
    require_valid_perch_id(*operand);
    return *operand;
  }
  if (auto id = from_session(env.session_id, store)) return *id;
  if (auto id = from_registry(env)) return *id;

  std::string why = "no perch id was given, ";
  why += env.session_id.empty() ? std::string("NERB_SESSION_ID is not set")
                                : "no perch belongs to session '" + printable(env.session_id) + "'";
  why += ", and the live-agent registry";
  if (env.home) {
    why += " ";
    why += quoted(registry_path(*env.home));
  }
  why += " names no single perch";
  throw ToolError(kExitFailure, "Could not determine your perch: " + why +
                                    "; pass it explicitly: " + std::string(way_out));
}

}  // namespace nerb::tool
