// Listing with no perch, and the session housekeeping commands.
#include <filesystem>
#include <string>
#include <vector>

#include "frame/check_lists.h"
#include "frame/failure.h"
#include "frame/perch_fixture.h"
#include "frame/sandbox_home.h"
#include "frame/tool_launch.h"

namespace nerb::lifecycle {

using frame::create_sandbox_home;
using frame::new_tool_launch;
using frame::run_or_fail;

namespace {

constexpr auto native_list_empty_at = harness::SourceLocation::current();
void native_list_empty() {
  const auto home = create_sandbox_home();
  const auto result = run_or_fail(new_tool_launch(home).arg("list"), "failed to run nerb list");
  frame::contract(
      "with no perch registered, list exits 0, writes nothing on stdout and says on stderr: No "
      "online listeners. Pass --all to include offline.");
  frame::expect_exit_code(result, 0, "list empty should exit 0");
  // Raw bytes: even a lone line feed counts as output.
  if (!frame::judge(result.decoded_stdout(), {}, frame::Wanted::absent,
                    !result.stdout_bytes->empty())) {
    frame::fail_plain("list empty stdout should be empty");
  }
  frame::expect_contains(result.decoded_stderr(),
                         "No online listeners. Pass --all to include offline.",
                         "list_empty stderr should contain the LIST-05 hint, got: ");
}

constexpr auto native_cleanup_session_empty_at = harness::SourceLocation::current();
void native_cleanup_session_empty() {
  const auto home = create_sandbox_home();
  const auto result = run_or_fail(new_tool_launch(home).arg("cleanup-session"),
                                  "failed to run nerb cleanup-session");
  frame::contract("cleanup-session with no perch registered exits 0");
  frame::expect_exit_code(result, 0, "cleanup-session empty should exit 0");
}

constexpr auto native_session_resume_empty_at = harness::SourceLocation::current();
void native_session_resume_empty() {
  const auto home = create_sandbox_home();
  const auto result =
      run_or_fail(new_tool_launch(home).arg("session-resume"), "failed to run nerb session-resume");
  frame::contract("session-resume with no perch registered exits 0");
  frame::expect_exit_code(result, 0, "session-resume empty should exit 0");
}

constexpr auto native_session_resume_skip_worker_at = harness::SourceLocation::current();
void native_session_resume_skip_worker() {
  const auto home = create_sandbox_home();
  // The worker differs from the normal perch only in its "-w1" id and its "working" state.
  const std::filesystem::path data_root = home.path() / ".qor";
  frame::write_perch_fixture(data_root, "testbird", "listener", "test-session");
  frame::write_perch_fixture(data_root, "testbird-w1", "working", "test-session");

  const auto result = run_or_fail(new_tool_launch(home).arg("session-resume").stdin_bytes(""),
                                  "failed to run nerb session-resume");
  frame::contract(
      "session-resume names each normal perch of the data root on stdout and leaves worker perches "
      "(id ending in -w1, state working) out");
  const frame::DecodedText out = result.decoded_stdout();
  frame::expect_contains(out, "testbird",
                         "session-resume should include normal perch 'testbird', got: ");
  // "testbird" alone would also match the worker's id, hence the second test.
  frame::expect_not_contains(out, "testbird-w1",
                             "session-resume should NOT include worker perch 'testbird-w1', got: ");
}

}  // namespace

// Adding a check takes its function, its location constant and an entry here; without the entry it
// would be left out of every run.
std::vector<harness::CheckEntry> listing_checks() {
  return {
      harness::make_check("native_list_empty", native_list_empty, native_list_empty_at),
      harness::make_check("native_cleanup_session_empty", native_cleanup_session_empty,
                          native_cleanup_session_empty_at),
      harness::make_check("native_session_resume_empty", native_session_resume_empty,
                          native_session_resume_empty_at),
      harness::make_check("native_session_resume_skip_worker", native_session_resume_skip_worker,
                          native_session_resume_skip_worker_at),
  };
}

}  // namespace nerb::lifecycle
