// Registering a perch, and stopping one or all of them.
#include <vector>

#include "frame/check_lists.h"
#include "frame/failure.h"
#include "frame/sandbox_home.h"
#include "frame/tool_launch.h"

namespace nerb::lifecycle {

using frame::create_sandbox_home;
using frame::new_tool_launch;
using frame::run_or_fail;

namespace {

constexpr auto native_setup_at = harness::SourceLocation::current();
void native_setup() {
  const auto home = create_sandbox_home();
  const auto result = run_or_fail(new_tool_launch(home).arg("setup").arg("testid"),
                                  "failed to run nerb setup testid");
  frame::contract(
      "setup <id> exits 0, says READY:<id> on stderr and has made the ready marker "
      ".qor/nerbery/<id>/ready by the time it exits");
  frame::expect_exit_code(result, 0, "setup should exit 0");
  frame::expect_contains(result.decoded_stderr(), "READY:testid",
                         "setup stderr should contain 'READY:testid', got: ");
  // Looked for once: the marker must be there by the time setup has exited.
  frame::expect_exists(home.path() / ".qor/nerbery/testid/ready");
}

constexpr auto native_stop_nonexistent_at = harness::SourceLocation::current();
void native_stop_nonexistent() {
  const auto home = create_sandbox_home();
  const auto result = run_or_fail(new_tool_launch(home).arg("stop").arg("nosuchid"),
                                  "failed to run nerb stop nosuchid");
  frame::contract(
      "stop <id> says STOPPED:<id> on stderr, whatever its exit code, even for a perch that was "
      "never registered");
  // Any exit code will do; the tool need only say the perch is stopped.
  frame::expect_contains(result.decoded_stderr(), "STOPPED:nosuchid",
                         "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: ");
}

constexpr auto native_stop_all_at = harness::SourceLocation::current();
void native_stop_all() {
  const auto home = create_sandbox_home();
  const auto result =
      run_or_fail(new_tool_launch(home).arg("stop").arg("--all"), "failed to run nerb stop --all");
  frame::contract(
      "stop --all exits 0 and says STOPPED:all on stderr, even when no perch is registered");
  frame::expect_exit_code(result, 0, "stop --all should exit 0");
  frame::expect_contains(result.decoded_stderr(), "STOPPED:all",
                         "stop_all stderr should contain 'STOPPED:all', got: ");
}

}  // namespace

// Name, function and location must belong together in each entry. The location constants share one
// type, so a swapped one would still compile and point at another check.
std::vector<harness::CheckEntry> setup_stop_checks() {
  return {
      harness::make_check("native_setup", native_setup, native_setup_at),
      harness::make_check("native_stop_nonexistent", native_stop_nonexistent,
                          native_stop_nonexistent_at),
      harness::make_check("native_stop_all", native_stop_all, native_stop_all_at),
  };
}

}  // namespace nerb::lifecycle
