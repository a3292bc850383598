// The exit status is decided in one place; what ends a run outranks what the checks did: an
// interrupt over a shortage, a shortage over a failure, a report not written over a pass.
#include "harness/exit_status.h"

#include <gtest/gtest.h>

#include <optional>

#include "harness/suite_shortage.h"

namespace nerb::harness {
namespace {

TEST(ExitStatus, WhatEndedTheRunOutranksWhatTheChecksDid) {
  const struct {
    const char* label;
    std::size_t failed;
    bool shortage;
    bool totals_interrupted;
    bool reports_written;
    std::optional<platform::Interrupt> interrupt;
    int status;
  } cases[] = {
      {"every check passed", 0, false, false, true, std::nullopt, 0},
      {"a check failed", 1, false, false, true, std::nullopt, 1},
      {"a report not written", 0, false, false, false, std::nullopt, 1},
      {"a shortage", 0, true, false, false, std::nullopt, kResourceShortageStatus},
      {"an interrupt after a shortage", 1, true, false, true, platform::Interrupt::terminate, 143},
      {"an interrupt while the reports were written", 0, false, false, true,
       platform::Interrupt::hangup, 129},
      {"an interrupt the totals carry", 0, false, true, true, std::nullopt, 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    report::RunTotals totals;
    totals.passed = 1;
    totals.failed = c.failed;
    if (c.shortage) totals.shortage = report::RunShortage{};
    if (c.totals_interrupted) totals.interrupt = report::RunInterrupt{};
    RunAftermath aftermath;
    aftermath.reports_written = c.reports_written;
    aftermath.interrupt = c.interrupt;
    EXPECT_EQ(run_exit_status(totals, aftermath), c.status);
  }
}

TEST(ExitStatus, AnInterruptAsTheProcessWindsDownDecidesIt) {
  EXPECT_EQ(exit_status_after(kResourceShortageStatus, std::nullopt), kResourceShortageStatus);
  EXPECT_EQ(exit_status_after(0, platform::Interrupt::quit), 131);
}

}  // namespace
}  // namespace nerb::harness
