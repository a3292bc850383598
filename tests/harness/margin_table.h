// A fake table whose checks record a settle margin: one close to its limit, one easy, and a
// close one that then fails. Shared by the margin-note and --repeat tests.
#pragma once

#include <chrono>

#include "harness/check_context.h"
#include "tests/harness/harness_run.h"

namespace nerb::test::margin_table {

inline void record_settle(std::chrono::milliseconds used) {
  harness::current_check_context().transcript->add_margin(
      report::TimingMargin{"settle", std::chrono::milliseconds(500), used});
}

inline void close_settle_check() {
  record_settle(std::chrono::milliseconds(400));
}
inline void easy_settle_check() {
  record_settle(std::chrono::milliseconds(100));
}
inline void close_settle_then_fail_check() {
  record_settle(std::chrono::milliseconds(450));
  failing_check();
}

inline const harness::CheckEntry kTable[] = {
    entry("close_settle", close_settle_check),
    entry("easy_settle", easy_settle_check),
    entry("late_and_failing", close_settle_then_fail_check),
};

}  // namespace nerb::test::margin_table
