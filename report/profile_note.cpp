/*
 * Words the note on strict checks left out, using the singular for exactly one.
 */
#include "report/profile_note.h"

namespace nerb::report {

std::string strict_profile_note(std::size_t left_out) {
  return "strict profile not run: " + std::to_string(left_out) +
         (left_out == 1 ? " more check" : " more checks") + " with --strict";
}

}  // namespace nerb::report
