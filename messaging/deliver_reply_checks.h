// One-shot message commands run to completion: deliver and reply.
#pragma once

namespace nerb::messaging {

void native_deliver();
void native_deliver_no_target();
void native_reply();
void native_deliver_with_both_args_backward_compat();

}  // namespace nerb::messaging
