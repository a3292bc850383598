// The default report: one line per check as it finishes.
#pragma once

#include "harness/text_reporter.h"

namespace nerb::harness {

class PrettyReporter final : public TextReporter {
 public:
  PrettyReporter(std::ostream& out, bool color) : TextReporter(out, color) {}

 private:
  void show_result(const CheckResult& result) override;
};

}  // namespace nerb::harness
