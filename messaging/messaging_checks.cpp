// The message exchange group's entries of the check table.
#include "frame/check.h"
#include "messaging/deferred_send_check.h"
#include "messaging/deliver_reply_checks.h"
#include "messaging/poll_checks.h"

namespace nerb::frame {

std::vector<CheckEntry> messaging_checks() {
  return {
      make_check("deferred_send_does_not_wake_idle_poll",
                 messaging::deferred_send_does_not_wake_idle_poll),
      make_check("native_deliver", messaging::native_deliver),
      make_check("native_deliver_no_target", messaging::native_deliver_no_target),
      make_check("native_deliver_with_both_args_backward_compat",
                 messaging::native_deliver_with_both_args_backward_compat),
      make_check("native_poll_and_deliver", messaging::native_poll_and_deliver),
      make_check("native_reply", messaging::native_reply),
      make_check("native_spool_fallback", messaging::native_spool_fallback),
  };
}

}  // namespace nerb::frame
