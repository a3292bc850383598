// setup, stop, list, reboot, session-resume, cleanup-session.
#include <string>
#include <string_view>
#include <system_error>

#include "tool/commands.h"
#include "tool/errors.h"
#include "tool/identity.h"
#include "tool/output.h"
#include "tool/perch_id.h"
#include "tool/wake.h"

namespace nerb::tool {
namespace {

std::string shown_session(const std::string& session_id) {
  return session_id.empty() ? "-" : printable(session_id);
}

std::string shown_state(const Perch& perch) {
  if (perch.record.state == kStateStopped) return std::string(kStateStopped);
  if (!perch.ready) return "offline";
  return printable(perch.record.state);
}

// Stops one perch and wakes its receiver so that it ends. False when it does not exist.
bool stop_perch(const Store& store, const std::string& id) {
  if (!store.take_offline(id)) return false;
  wake_receiver(store, id);
  return true;
}

// Does `work` for the perch `id` among many: an unreadable record or a file-system error is
// said on standard error, naming the perch, and the caller goes on with the next one, so
// that one broken perch never keeps the others running. False when `work` failed.
template <typename Work>
bool for_one_of_many(std::string_view verb, const std::string& id, Work&& work) {
  const std::string lead = "could not " + std::string(verb) + " perch '" + printable(id) + "': ";
  try {
    work();
    return true;
  } catch (const ToolError& error) {
    say(lead + error.what());
  } catch (const std::system_error& error) {
    say(lead + error.what());
  }
  return false;
}

}  // namespace

int run_setup(const Invocation& invocation, Context& context) {
  const std::string& id = invocation.operands[0];
  require_valid_perch_id(id);
  context.store().register_perch(id, context.env().session_id);
  say("READY:" + id);
  return kExitSuccess;
}

int run_stop(const Invocation& invocation, Context& context) {
  const bool all = invocation.has("--all");
  if (all == !invocation.operands.empty()) {
    throw UsageError(all ? "'stop' takes an id or --all, not both" : "'stop' needs an id or --all",
                     invocation.synopsis);
  }
  if (!all) {
    const std::string& id = invocation.operands[0];
    require_valid_perch_id(id);
    stop_perch(context.store(), id);  // a perch that never existed is stopped already
    say("STOPPED:" + id);
    return kExitSuccess;
  }
  const Store& store = context.store();
  int failures = 0;
  for (const std::string& id : store.perch_ids()) {
    const bool stopped = for_one_of_many("stop", id, [&] {
      if (stop_perch(store, id)) say("STOPPED:" + id);
    });
    if (!stopped) ++failures;
  }
  // "all" is said only when it is true.
  if (failures > 0) return kExitFailure;
  say("STOPPED:all");
  return kExitSuccess;
}

int run_list(const Invocation& invocation, Context& context) {
  const bool all = invocation.has("--all");
  std::string lines;
  for (const Perch& perch : context.store().load_all()) {
    if (!all && !perch.online()) continue;
    lines += printable(perch.record.nerb_id) + "\t" + shown_state(perch) + "\t" +
             shown_session(perch.record.session_id) + "\n";
  }
  if (lines.empty()) {
    say(all ? "No perches. Run 'nerb setup ID' to register one."
            : "No online listeners. Pass --all to include offline.");
    return kExitSuccess;
  }
  print(lines);
  return kExitSuccess;
}

int run_reboot(const Invocation& invocation, Context& context) {
  const Store& store = context.store();
  const std::string id =
      resolve_own_perch(invocation.operand(0), context.env(), store, "nerb reboot ID");
  if (!store.exists(id)) throw no_perch(id);
  store.register_perch(id, context.env().session_id);
  say("REBOOTED:" + id);
  return kExitSuccess;
}

int run_session_resume(const Invocation&, Context& context) {
  std::string lines;
  for (const Perch& perch : context.store().load_all()) {
    if (perch.is_worker()) continue;
    lines += printable(perch.record.nerb_id) + "\t" + shown_session(perch.record.session_id) + "\n";
  }
  if (lines.empty()) {
    say("No perches to resume.");
    return kExitSuccess;
  }
  print(lines);
  return kExitSuccess;
}

int run_cleanup_session(const Invocation&, Context& context) {
  const std::string& session = context.env().session_id;
  if (session.empty()) {
    say("NERB_SESSION_ID is not set: no perch removed.");
    return kExitSuccess;
  }
  const Store& store = context.store();
  int removed = 0;
  int failures = 0;
  for (const std::string& id : store.perch_ids()) {
    const bool done = for_one_of_many("clean up", id, [&] {
      const auto perch = store.load(id);
      if (!perch || perch->record.session_id != session) return;
      // Stopped and woken first, so a receiver waiting on it ends instead of waiting forever.
      stop_perch(store, id);
      store.remove_perch(id);
      say("REMOVED:" + id);
      ++removed;
    });
    if (!done) ++failures;
  }
  say("CLEANED:" + std::to_string(removed));
  return failures > 0 ? kExitFailure : kExitSuccess;
}

}  // namespace nerb::tool
