// live commune, live psyche-download, live signoff: commands of a live agent for its own perch.
#include <nlohmann/json.hpp>
#include <string>

#include "tool/commands.h"
#include "tool/delivery.h"
#include "tool/errors.h"
#include "tool/identity.h"
#include "tool/output.h"
#include "tool/platform.h"
#include "tool/registry.h"
#include "tool/spool.h"
#include "tool/wake.h"

namespace nerb::tool {

// Posts the same text to the other online perches and counts the posts. With a as self, b online
// and c offline, only b gets it and the tag is COMMUNED:a:1.
int run_live_commune(const Invocation& invocation, Context& context) {
  const Store& store = context.store();
  const std::string self =
      resolve_own_perch(invocation.operand(0), context.env(), store, "nerb live commune SELF_ID");
  if (!store.exists(self)) throw no_perch(self);
  // Standard input can be drained only once, so the body is read before the loop and shared by the
  // posts. Reading after the existence check lets an unknown perch fail without waiting for input.
  const std::string body = platform::read_all_stdin();
  int count = 0;
  for (const Perch& perch : store.load_all()) {
    if (perch.record.nerb_id == self || !perch.online()) continue;
    post_message(store, perch.record.nerb_id, self, body, /*deferred=*/false);
    ++count;
  }
  say("COMMUNED:" + self + ":" + std::to_string(count));
  return kExitSuccess;
}

int run_live_psyche_download(const Invocation& invocation, Context& context) {
  const Store& store = context.store();
  const std::string self = resolve_own_perch(invocation.operand(0), context.env(), store,
                                             "nerb live psyche-download SELF_ID");
  const auto perch = store.load(self);
  if (!perch) throw no_perch(self);
  const auto pending = Spool(store.inbox_dir(self)).pending();
  nlohmann::ordered_json report;
  // The record arrives as JSON text and is parsed back so that it nests as an object; assigned
  // directly it would become one escaped string.
  report["record"] = nlohmann::ordered_json::parse(record_to_json(perch->record));
  report["online"] = perch->online();
  report["pending_messages"] = pending.size();
  print(report.dump() + "\n");
  return kExitSuccess;
}

int run_live_signoff(const Invocation& invocation, Context& context) {
  std::vector<std::string> operands = invocation.operands;
  // A leading "true"/"false" is the stop flag, never an id.
  bool stop = false;
  // Only the first operand is tested, so "true true" means stop the perch whose id is "true".
  if (!operands.empty() && (operands[0] == "true" || operands[0] == "false")) {
    stop = operands[0] == "true";
    operands.erase(operands.begin());
  }
  if (operands.size() > 1) {
    throw UsageError("'live signoff' takes at most the flag and one id", invocation.synopsis);
  }
  const Store& store = context.store();
  std::optional<std::string> operand;
  if (!operands.empty()) operand = operands[0];
  const std::string self =
      resolve_own_perch(operand, context.env(), store, "nerb live signoff true SELF_ID");
  // Resolving comes first because it may read this same registry to find the caller's id; removing
  // the entry earlier could leave nothing to resolve.
  if (context.env().home) remove_from_registry(registry_path(*context.env().home), self);
  // The perch must be offline before the wake-up: the receiver reloads its perch after waking and
  // would go back to waiting if it still found it online.
  if (stop && store.take_offline(self)) wake_receiver(store, self);
  say("SIGNED_OFF:" + self);
  return kExitSuccess;
}

}  // namespace nerb::tool
