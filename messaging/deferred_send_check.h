// The wake rule of an idle `poll` receiver: a deferred send leaves it asleep.
#pragma once

namespace nerb::messaging {

void deferred_send_does_not_wake_idle_poll();

}  // namespace nerb::messaging
