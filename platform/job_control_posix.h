// Whether a stop of the suite's process group could stick. Internal to the platform layer;
// implemented in job_control_linux.cpp (every member of the group looked at through /proc)
// and job_control_portable.cpp (the suite's own parent alone).
#pragma once

namespace nerb::platform::native {

// Whether the suite's process group is orphaned: no member has a parent in another group of
// the same session, which could continue it. The system discards a terminal stop signal's
// default action in such a group, and the suite then stops neither itself nor its checks.
bool own_group_is_orphaned() noexcept;

}  // namespace nerb::platform::native
