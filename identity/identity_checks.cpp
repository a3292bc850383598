#include "frame/check.h"
#include "identity/live_identity_checks.h"
#include "identity/resolution_failure_checks.h"

namespace nerb::frame {

std::vector<CheckEntry> identity_checks() {
  using namespace nerb::identity;
  return {
      make_check("native_deliver_without_from_arg_resolution_error",
                 native_deliver_without_from_arg_resolution_error),
      make_check("native_reply_without_my_id_resolution_error",
                 native_reply_without_my_id_resolution_error),
      make_check("native_send_without_from_resolution_error",
                 native_send_without_from_resolution_error),
      make_check("native_reboot_without_id_resolution_error",
                 native_reboot_without_id_resolution_error),
      make_check("native_live_commune_without_self_id_resolution_error",
                 native_live_commune_without_self_id_resolution_error),
      make_check("native_live_commune_with_explicit_id", native_live_commune_with_explicit_id),
      make_check("native_live_psyche_download_without_self_id_resolution_error",
                 native_live_psyche_download_without_self_id_resolution_error),
      make_check("native_live_signoff_with_true_as_first_arg",
                 native_live_signoff_with_true_as_first_arg),
  };
}

}  // namespace nerb::frame
