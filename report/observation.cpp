/*
 * Turns observation kinds and perch findings into fixed names, one per enumerator and spelled just
 * like it. The returned views point at string literals, so they stay valid for the whole run and
 * nobody has to own them.
 */
#include "report/observation.h"

namespace nerb::report {

std::string_view observation_kind_name(ObservationKind kind) {
  // There is no default case, so a compiler that warns on enum switches can point out a kind added
  // to the enum but not named here.
  switch (kind) {
    case ObservationKind::tag_on_other_stream:
      return "tag_on_other_stream";
    case ObservationKind::other_tag:
      return "other_tag";
    case ObservationKind::perch_seen:
      return "perch_seen";
    case ObservationKind::settle_ended:
      return "settle_ended";
    case ObservationKind::late_perch_look:
      return "late_perch_look";
    case ObservationKind::output_arrived:
      return "output_arrived";
    case ObservationKind::wake_deadline:
      return "wake_deadline";
    case ObservationKind::perch_still_listed:
      return "perch_still_listed";
    case ObservationKind::perches_named_wrong:
      return "perches_named_wrong";
    case ObservationKind::no_stored_copy:
      return "no_stored_copy";
    case ObservationKind::stored_copy_whole:
      return "stored_copy_whole";
    case ObservationKind::stored_copy_handed_out:
      return "stored_copy_handed_out";
    case ObservationKind::stored_copies_not_compared:
      return "stored_copies_not_compared";
    case ObservationKind::exit_code:
      return "exit_code";
    case ObservationKind::streams_at_exit:
      return "streams_at_exit";
    case ObservationKind::suite_stopped:
      return "suite_stopped";
    case ObservationKind::suite_continued:
      return "suite_continued";
    case ObservationKind::output_bound_passed:
      return "output_bound_passed";
    case ObservationKind::end_against_start:
      return "end_against_start";
  }
  // Reached when the value matches no enumerator, such as one cast from an integer; the caller
  // still gets printable text.
  return "unknown";
}

std::string_view perch_seen_name(PerchSeen seen) {
  switch (seen) {
    case PerchSeen::absent:
      return "absent";
    case PerchSeen::folder_only:
      return "folder_only";
    case PerchSeen::ready:
      return "ready";
  }
  // As above, a value outside the three enumerators still gets a name.
  return "unknown";
}

}  // namespace nerb::report
