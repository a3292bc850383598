// One run of a check against a fake tool, with the verdict it must get.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/suite/run_suite.h"

namespace nerb::test {

struct FaultCase {
  std::string label;  // the test's name: letters, digits and underscores
  std::string check;
  std::string script;  // the fake tool, whole
  bool passes = false;
  std::string message;  // the exact failure message (kAnyText allowed); empty when it passes
  SuiteEnvironment environment;
};

// Runs the case's check against its script and asserts the verdict and the message.
void expect_verdict(const FaultCase& fault_case);

// A check and the message with which it fails when its first launch cannot start.
struct CheckLaunch {
  std::string check;
  std::string message;
};

// Runs each check against a tool that does not exist; each must fail in the launch-failure
// form with its message.
void expect_launch_failures(const std::vector<CheckLaunch>& checks);

// Runs each check against the reference tool; each must pass.
void expect_reference_passes(const std::vector<CheckLaunch>& checks);

// Lets GoogleTest name a case by its label instead of dumping its bytes.
inline void PrintTo(const FaultCase& fault_case, std::ostream* out) {
  *out << fault_case.check << " / " << fault_case.label;
}

struct FaultCaseLabel {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return info.param.label;
  }
};

}  // namespace nerb::test
