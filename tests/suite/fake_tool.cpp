/*
 * Joins shell text as it stands, without quoting or escaping, so patterns and bodies must already
 * be valid shell.
 */
#include "tests/suite/fake_tool.h"

namespace nerb::test {
namespace {

// A pattern with a space needs its own quotes, as in "deliver targetid" with the quotes included.
void append_arm(std::string& script, const ScriptArm& arm) {
  script += "  " + arm.pattern + ")\n    " + arm.body + "\n    ;;\n";
}

}  // namespace

std::string case_script(const std::string& prelude, const std::vector<ScriptArm>& base,
                        const std::vector<ScriptArm>& faults) {
  std::string script = "#!/bin/sh\n" + prelude + "\ncase \"$1 $2\" in\n";
  for (const ScriptArm& arm : faults) append_arm(script, arm);
  for (const ScriptArm& arm : base) append_arm(script, arm);
  append_arm(script, {"*", "echo \"Usage: nerb COMMAND [ARGS]\" >&2; exit 2"});
  script += "esac\n";
  return script;
}

}  // namespace nerb::test
