// Checks that failed at the same run: the same command (apart from the sandbox it ran in)
// that ended the same way with the same output. A tool that breaks one command fails every
// check that uses it, and the summary says so once.
#pragma once

#include <string>
#include <vector>

#include "report/reporter.h"

namespace nerb::report {

// One line each, without a line end, for every group of two or more failures:
// "3 checks failed at the same run of `tool deliver a b` (exit code: 101, same output): x, y, z".
std::vector<std::string> repeated_failure_notes(const std::vector<CheckResult>& failures);

}  // namespace nerb::report
