/*
 * Gives each failure kind a fixed name; the return after the switch serves exception and also a
 * value that matches no enumerator.
 */
#include "report/failure_kind.h"

namespace nerb::report {

std::string_view failure_kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::assertion:
      return "assertion";
    case FailureKind::launch_error:
      return "launch_error";
    case FailureKind::time_limit:
      return "time_limit";
    case FailureKind::interrupted:
      return "interrupted";
    case FailureKind::exception:
      break;
  }
  return "exception";
}

}  // namespace nerb::report
