// Listing with no perch, and the session housekeeping commands.
#pragma once

namespace nerb::lifecycle {

void native_list_empty();
void native_cleanup_session_empty();
void native_session_resume_empty();
void native_session_resume_skip_worker();

}  // namespace nerb::lifecycle
