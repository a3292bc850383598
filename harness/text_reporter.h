// What the pretty and terse reports share: the opening line, the failures section and the
// totals line. Subclasses write the line (or mark) for each finished check.
#pragma once

#include <ostream>
#include <vector>

#include "harness/reporter.h"

namespace nerb::harness {

class TextReporter : public Reporter {
 public:
  void run_started(std::size_t check_count, std::size_t filtered_out) override;
  void check_started(std::string_view) override {}
  void check_finished(const CheckResult& result) override;
  void run_finished(const RunTotals& totals) override;

 protected:
  TextReporter(std::ostream& out, bool color) : out_(out), color_(color) {}
  virtual void show_result(const CheckResult& result) = 0;
  // Called once all checks have finished, before the summary.
  virtual void end_results() {}

  std::ostream& out() { return out_; }
  bool color() const { return color_; }
  std::string outcome_word(Outcome outcome) const;

 private:
  std::ostream& out_;
  bool color_;
  std::vector<CheckResult> failures_;
};

}  // namespace nerb::harness
