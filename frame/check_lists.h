// The lists of checks that the table gathers, one for each file of checks. Each is declared
// here, where the table can see it, and defined beside its checks, so that an entry's source
// position names the check's own definition.
#pragma once

#include <vector>

#include "harness/check_entry.h"

// The perch lifecycle: setup, stop, listing and session housekeeping.
namespace nerb::lifecycle {

// Registering a perch, and stopping one or all of them.
std::vector<harness::CheckEntry> setup_stop_checks();
// Listing with no perch, and the session housekeeping commands.
std::vector<harness::CheckEntry> listing_checks();

}  // namespace nerb::lifecycle

// The message exchange: deliver, reply, poll reception and the deferred-send wake rule.
namespace nerb::messaging {

// One-shot message commands run to completion: deliver and reply.
std::vector<harness::CheckEntry> deliver_reply_checks();
// Reception by a `poll` receiver: over the direct road and from the spool.
std::vector<harness::CheckEntry> poll_checks();
// The wake rule of an idle `poll` receiver: a deferred send leaves it asleep.
std::vector<harness::CheckEntry> deferred_send_checks();

}  // namespace nerb::messaging

// Identity resolution: commands run with nothing that names the caller.
namespace nerb::identity {

// Commands acting for the caller's own perch, run with nothing that names the caller.
std::vector<harness::CheckEntry> resolution_failure_checks();
// The `live` sub-commands, run without a session: accepted by the parser, then resolved.
std::vector<harness::CheckEntry> live_identity_checks();

}  // namespace nerb::identity

// The strict profile: checks that hold the tool to its whole contract. Their names all begin
// with "strict_"; the table marks them opt-in.
namespace nerb::strict {

// Stop, cleanup, resume and the data root.
std::vector<harness::CheckEntry> lifecycle_strict_checks();
// Routing, bodies, poll and the wake rule.
std::vector<harness::CheckEntry> messaging_strict_checks();
// Nothing guesses the caller.
std::vector<harness::CheckEntry> identity_strict_checks();
// A command that refuses leaves everything as it was.
std::vector<harness::CheckEntry> refusal_strict_checks();
// An id given on the command line is the one acted on.
std::vector<harness::CheckEntry> operand_strict_checks();

}  // namespace nerb::strict
