// Commands acting for the caller's own perch, run with nothing that names the caller.
#pragma once

namespace nerb::identity {

void native_deliver_without_from_arg_resolution_error();
void native_reply_without_my_id_resolution_error();
void native_send_without_from_resolution_error();
void native_reboot_without_id_resolution_error();

}  // namespace nerb::identity
