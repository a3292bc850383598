#include "strict/strict_checks.h"

namespace nerb::strict {
namespace {

frame::CheckEntry opt_in(frame::CheckEntry entry) {
  entry.opt_in = true;
  return entry;
}

}  // namespace

std::vector<frame::CheckEntry> strict_checks() {
  using frame::make_check;
  return {
      opt_in(make_check("strict_cleanup_session_keeps_other_sessions",
                        strict_cleanup_session_keeps_other_sessions)),
      opt_in(make_check("strict_deferred_waits_for_normal_send",
                        strict_deferred_waits_for_normal_send)),
      opt_in(make_check("strict_deliver_missing_among_registered",
                        strict_deliver_missing_among_registered)),
      opt_in(make_check("strict_deliver_reaches_target_not_sender",
                        strict_deliver_reaches_target_not_sender)),
      opt_in(make_check("strict_message_body_arrives_byte_for_byte",
                        strict_message_body_arrives_byte_for_byte)),
      opt_in(make_check("strict_poll_hands_each_message_out_once",
                        strict_poll_hands_each_message_out_once)),
      opt_in(make_check("strict_qor_home_is_the_data_root", strict_qor_home_is_the_data_root)),
      opt_in(make_check("strict_reply_reaches_the_asker", strict_reply_reaches_the_asker)),
      opt_in(make_check("strict_resolution_ignores_a_lone_perch",
                        strict_resolution_ignores_a_lone_perch)),
      opt_in(make_check("strict_session_resume_names_every_normal_perch",
                        strict_session_resume_names_every_normal_perch)),
      opt_in(make_check("strict_stop_all_takes_every_perch_offline",
                        strict_stop_all_takes_every_perch_offline)),
      opt_in(make_check("strict_stop_takes_perch_offline", strict_stop_takes_perch_offline)),
      opt_in(make_check("strict_stop_unknown_exact_tag", strict_stop_unknown_exact_tag)),
  };
}

}  // namespace nerb::strict
