// Reception by a `poll` receiver: over the direct road and from the spool.
#pragma once

namespace nerb::messaging {

void native_poll_and_deliver();
void native_spool_fallback();

}  // namespace nerb::messaging
