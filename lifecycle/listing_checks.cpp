// Listing with no perch, and the session housekeeping commands.
#include <filesystem>
#include <source_location>
#include <string_view>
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

// Perch records as the tool writes them: one line, no white space, no final line feed.
// The worker differs from the normal perch only in its "-w1" id and its "working" state.
constexpr std::string_view kNormalPerchRecord =
    R"({"nerb_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"listener"})";
constexpr std::string_view kWorkerPerchRecord =
    R"({"nerb_id":"testbird-w1","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"working"})";

// A perch folder with an empty inbox, a ready marker and its record.
void write_perch_fixture(const std::filesystem::path& nerbery, std::string_view id,
                         std::string_view record) {
  const std::filesystem::path perch = nerbery / id;
  frame::create_fixture_dir(perch / "inbox");
  frame::write_fixture_file(perch / "ready", "");
  frame::write_fixture_file(perch / "info.json", record);
}

constexpr auto native_list_empty_at = std::source_location::current();
void native_list_empty() {
  const auto home = create_sandbox_home();
  const auto result = run_or_fail(new_tool_launch(home).arg("list"), "failed to run nerb list");
  frame::expect_exit_code(result.exit_code, 0, "list empty should exit 0");
  // Raw bytes: even a lone line feed counts as output.
  if (!result.stdout_bytes->empty()) frame::fail_plain("list empty stdout should be empty");
  frame::expect_contains(result.decoded_stderr(),
                         "No online listeners. Pass --all to include offline.",
                         "list_empty stderr should contain the LIST-05 hint, got: ");
}

constexpr auto native_cleanup_session_empty_at = std::source_location::current();
void native_cleanup_session_empty() {
  const auto home = create_sandbox_home();
  const auto result = run_or_fail(new_tool_launch(home).arg("cleanup-session"),
                                  "failed to run nerb cleanup-session");
  frame::expect_exit_code(result.exit_code, 0, "cleanup-session empty should exit 0");
}

constexpr auto native_session_resume_empty_at = std::source_location::current();
void native_session_resume_empty() {
  const auto home = create_sandbox_home();
  const auto result =
      run_or_fail(new_tool_launch(home).arg("session-resume"), "failed to run nerb session-resume");
  frame::expect_exit_code(result.exit_code, 0, "session-resume empty should exit 0");
}

constexpr auto native_session_resume_skip_worker_at = std::source_location::current();
void native_session_resume_skip_worker() {
  const auto home = create_sandbox_home();
  const std::filesystem::path nerbery = home.path() / ".qor/nerbery";
  frame::create_fixture_dir(nerbery);
  write_perch_fixture(nerbery, "testbird", kNormalPerchRecord);
  write_perch_fixture(nerbery, "testbird-w1", kWorkerPerchRecord);

  const auto result = run_or_fail(new_tool_launch(home).arg("session-resume").stdin_bytes(""),
                                  "failed to run nerb session-resume");
  const std::string out = result.decoded_stdout();
  frame::expect_contains(out, "testbird",
                         "session-resume should include normal perch 'testbird', got: ");
  // "testbird" alone would also match the worker's id, hence the second test.
  frame::expect_not_contains(out, "testbird-w1",
                             "session-resume should NOT include worker perch 'testbird-w1', got: ");
}

}  // namespace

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
