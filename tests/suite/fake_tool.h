// Fake tools as POSIX shell scripts: a correct base with one fault swapped in.
#pragma once

#include <string>
#include <vector>

namespace nerb::test {

// One arm of the script's `case "$1 $2" in ... esac`: a shell pattern and the commands run
// for it (without the closing ";;").
struct ScriptArm {
  std::string pattern;
  std::string body;
};

// A "#!/bin/sh" script: `prelude`, then a case over "$1 $2" with the `faults` first, so that
// a fault overrides the arm of `base` for the same command line, then `base`, then a last
// arm that rejects any other command line with a usage error and exit code 2.
std::string case_script(const std::string& prelude, const std::vector<ScriptArm>& base,
                        const std::vector<ScriptArm>& faults);

}  // namespace nerb::test
