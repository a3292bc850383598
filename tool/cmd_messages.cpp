// deliver, send, reply.
#include <string>

#include "tool/commands.h"
#include "tool/delivery.h"
#include "tool/errors.h"
#include "tool/identity.h"
#include "tool/output.h"
#include "tool/perch_id.h"
#include "tool/platform.h"

namespace nerb::tool {
namespace {

// Shared path of deliver and send, which differ only in the deferred flag. SENT means the message
// was stored, not that a receiver has read it.
int send_message(const Invocation& invocation, Context& context, bool deferred) {
  const std::string& target = invocation.operands[0];
  require_valid_perch_id(target);
  const Store& store = context.store();
  // The sender is settled before the target is looked at.
  const std::string from = resolve_own_perch(invocation.operand(1), context.env(), store,
                                             "nerb send " + target + " FROM");
  if (!store.exists(target)) throw no_perch(target);
  // Standard input is read last, so a bad id or a missing target ends the command before any input
  // is consumed.
  post_message(store, target, from, platform::read_all_stdin(), deferred);
  say("SENT:" + target);
  return kExitSuccess;
}

}  // namespace

int run_deliver(const Invocation& invocation, Context& context) {
  return send_message(invocation, context, /*deferred=*/false);
}

int run_send(const Invocation& invocation, Context& context) {
  return send_message(invocation, context, invocation.has("--deferred"));
}

// A reply is allowed only towards a perch that has already posted here. After a sends to b, b may
// reply to a, but a may not use reply towards b until b has posted something.
int run_reply(const Invocation& invocation, Context& context) {
  const std::string& target = invocation.operands[0];
  require_valid_perch_id(target);
  const Store& store = context.store();
  const std::string me = resolve_own_perch(invocation.operand(1), context.env(), store,
                                           "nerb reply " + target + " MY_ID");
  if (!store.exists(target)) throw no_perch(target);
  // This looks up what post_message noted when the target was the sender, so it does not depend on
  // that message still being in the inbox.
  if (!store.has_heard_from(me, target)) {
    throw ToolError(kExitFailure, "NO_MESSAGES:" + target + "\nperch '" + me +
                                      "' has received no message from '" + target +
                                      "'; nothing was sent");
  }
  // Posting also notes this perch as a sender at the target, which lets the other side reply in
  // turn.
  post_message(store, target, me, platform::read_all_stdin(), /*deferred=*/false);
  say("REPLIED:" + target);
  return kExitSuccess;
}

}  // namespace nerb::tool
