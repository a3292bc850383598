#include "frame/check_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace nerb::frame {
namespace {

// The line after `position`, where the check's definition starts.
std::string defined_at(const harness::SourcePosition& position) {
  std::ifstream source(position.file);
  std::string line;
  for (unsigned n = 0; n <= position.line && std::getline(source, line); ++n) {
  }
  return line;
}

TEST(CheckTable, HoldsTheTwentyTwoChecksInByteOrder) {
  const std::vector<std::string_view> expected{
      "deferred_send_does_not_wake_idle_poll",
      "native_cleanup_session_empty",
      "native_deliver",
      "native_deliver_no_target",
      "native_deliver_with_both_args_backward_compat",
      "native_deliver_without_from_arg_resolution_error",
      "native_list_empty",
      "native_live_commune_with_explicit_id",
      "native_live_commune_without_self_id_resolution_error",
      "native_live_psyche_download_without_self_id_resolution_error",
      "native_live_signoff_with_true_as_first_arg",
      "native_poll_and_deliver",
      "native_reboot_without_id_resolution_error",
      "native_reply",
      "native_reply_without_my_id_resolution_error",
      "native_send_without_from_resolution_error",
      "native_session_resume_empty",
      "native_session_resume_skip_worker",
      "native_setup",
      "native_spool_fallback",
      "native_stop_all",
      "native_stop_nonexistent"};
  std::vector<std::string_view> names;
  for (const harness::CheckEntry& entry : check_table()) {
    names.push_back(entry.name);
    EXPECT_NE(entry.run, nullptr) << entry.name;
    EXPECT_FALSE(entry.ignored) << entry.name;
    EXPECT_FALSE(entry.should_fail) << entry.name;
    EXPECT_NE(std::string_view(entry.position.file).find(".cpp"), std::string_view::npos)
        << entry.name;
    EXPECT_EQ(defined_at(entry.position), "void " + std::string(entry.name) + "() {")
        << entry.name << " at " << entry.position.file << ':' << entry.position.line;
  }
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace nerb::frame
