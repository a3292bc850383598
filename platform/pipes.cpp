/*
 * Throws the errors for a raised wake and a passed bound, worded once for POSIX and Windows pipes
 * alike.
 */
#include "platform/pipes.h"

#include <string>

namespace nerb::platform::native {

void throw_woken() {
  throw Woken("the check was stopped while its child's output was still being read");
}

void throw_bound_passed(const Sink& sink) {
  throw BoundPassed("the run was ended when its " +
                    passed_bound_text(sink.name, sink.bytes.bound()));
}

}  // namespace nerb::platform::native
