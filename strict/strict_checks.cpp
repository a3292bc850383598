#include "strict/strict_checks.h"

#include "strict/identity_strict_checks.h"
#include "strict/lifecycle_strict_checks.h"
#include "strict/messaging_strict_checks.h"
#include "strict/operand_strict_checks.h"
#include "strict/refusal_strict_checks.h"

namespace nerb::strict {

std::vector<harness::CheckEntry> strict_checks() {
  std::vector<harness::CheckEntry> entries;
  for (auto part : {lifecycle_strict_checks, messaging_strict_checks, identity_strict_checks,
                    refusal_strict_checks, operand_strict_checks}) {
    for (harness::CheckEntry entry : part()) {
      entry.opt_in = true;
      entries.push_back(entry);
    }
  }
  return entries;
}

}  // namespace nerb::strict
