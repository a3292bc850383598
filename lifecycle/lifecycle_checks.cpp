#include "frame/check.h"
#include "lifecycle/listing_checks.h"
#include "lifecycle/setup_stop_checks.h"

namespace nerb::frame {

std::vector<CheckEntry> lifecycle_checks() {
  return {
      make_check("native_setup", lifecycle::native_setup),
      make_check("native_stop_nonexistent", lifecycle::native_stop_nonexistent),
      make_check("native_stop_all", lifecycle::native_stop_all),
      make_check("native_list_empty", lifecycle::native_list_empty),
      make_check("native_cleanup_session_empty", lifecycle::native_cleanup_session_empty),
      make_check("native_session_resume_empty", lifecycle::native_session_resume_empty),
      make_check("native_session_resume_skip_worker", lifecycle::native_session_resume_skip_worker),
  };
}

}  // namespace nerb::frame
