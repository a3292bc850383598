// poll: the receiver. Hands out messages on standard output, each followed by the line
// "__REPLY_TO__:SENDER", and removes a message only once it has been written out.
#include <string>

#include "tool/commands.h"
#include "tool/errors.h"
#include "tool/output.h"
#include "tool/perch_id.h"
#include "tool/spool.h"
#include "tool/wake.h"

namespace nerb::tool {
namespace {

void hand_out(const Spool& spool, const SpooledMessage& message) {
  std::optional<std::string> body = spool.read_body(message);
  if (!body) return;  // taken by another receiver meanwhile
  if (body->empty() || body->back() != '\n') body->push_back('\n');
  print(*body);
  print("__REPLY_TO__:" + printable(message.sender) + "\n");
  // Only now: a receiver killed before this line hands the message out again next time.
  spool.remove(message);
}

}  // namespace

int run_poll(const Invocation& invocation, Context& context) {
  const std::string& id = invocation.operands[0];
  require_valid_perch_id(id);
  const bool once = invocation.has("--once");
  const Store& store = context.store();
  if (invocation.has("--setup")) {
    store.register_perch(id, context.env().session_id);
    say("READY:" + id);
  } else {
    const auto perch = store.load(id);
    if (!perch) throw no_perch(id);
    if (!perch->online()) {
      throw ToolError(kExitFailure, "perch '" + id + "' is offline; run 'nerb poll " + id +
                                        " --setup' to take it online");
    }
  }

  const Spool spool(store.inbox_dir(id));
  // Listening before the first scan: a message stored after the scan finds the port, one
  // stored before it is found by the scan.
  WakeEndpoint endpoint = WakeEndpoint::publish(store, id);
  for (;;) {
    const auto perch = store.load(id);
    if (!perch || !perch->online()) {
      say("poll ended: perch '" + id + "' was stopped");
      return kExitSuccess;
    }
    const std::vector<SpooledMessage> messages = spool.pending();
    // Deferred messages wait for a normal one, then go out with it in arrival order.
    if (has_normal_message(messages)) {
      for (const SpooledMessage& message : messages) hand_out(spool, message);
      if (once) return kExitSuccess;
      continue;
    }
    endpoint.wait();
  }
}

}  // namespace nerb::tool
