// The strict profile: opt-in checks that hold the tool to its whole contract.
#pragma once

#include <vector>

#include "frame/check.h"

namespace nerb::strict {

// Every strict check, each marked opt-in; the names all begin with "strict_".
std::vector<frame::CheckEntry> strict_checks();

// The checks, by group.
void strict_cleanup_session_keeps_other_sessions();
void strict_session_resume_names_every_normal_perch();
void strict_stop_all_takes_every_perch_offline();
void strict_stop_takes_perch_offline();
void strict_stop_unknown_exact_tag();
void strict_qor_home_is_the_data_root();

void strict_deferred_waits_for_normal_send();
void strict_deliver_missing_among_registered();
void strict_deliver_reaches_target_not_sender();
void strict_message_body_arrives_byte_for_byte();
void strict_poll_hands_each_message_out_once();
void strict_reply_reaches_the_asker();

void strict_resolution_ignores_a_lone_perch();

}  // namespace nerb::strict
