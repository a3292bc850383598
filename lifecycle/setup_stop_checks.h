// Registering a perch, and stopping one or all of them.
#pragma once

namespace nerb::lifecycle {

void native_setup();
void native_stop_nonexistent();
void native_stop_all();

}  // namespace nerb::lifecycle
