#include "frame/check_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// The agreed checks: the table's entries that are not opt-in.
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
    if (entry.opt_in) continue;
    names.push_back(entry.name);
    EXPECT_NE(entry.run, nullptr) << entry.name;
    EXPECT_FALSE(entry.ignored) << entry.name;
    EXPECT_FALSE(entry.should_fail) << entry.name;
    EXPECT_NE(std::string_view(entry.position.file).find(".cpp"), std::string_view::npos)
        << entry.name;
    EXPECT_EQ(defined_at(entry.position), "void " + std::string(entry.name) + "() {")
        << entry.name << " at " << entry.position.file << ':' << entry.position.line;
  }
  // Compares whole sequences, so a missing, extra or misplaced name fails here.
  EXPECT_EQ(names, expected);
}

// The strict profile's checks share a prefix, so that they sort after the 22, and the
// whole table stays in byte order.
TEST(CheckTable, OptInChecksAreTheStrictOnesAndSortLast) {
  std::vector<std::string_view> all;
  std::size_t opt_in = 0;
  for (const harness::CheckEntry& entry : check_table()) {
    all.push_back(entry.name);
    EXPECT_EQ(entry.opt_in, entry.name.starts_with("strict_")) << entry.name;
    if (entry.opt_in) {
      ++opt_in;
      EXPECT_NE(entry.run, nullptr) << entry.name;
      EXPECT_FALSE(entry.ignored) << entry.name;
    } else {
      // The count is still 0 until the first opt-in entry, so a later agreed check shows up as out
      // of place.
      EXPECT_EQ(opt_in, 0u) << entry.name << " sorts after an opt-in check";
    }
  }
  EXPECT_GT(opt_in, 0u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // Sorting puts equal names side by side, and is_sorted accepts them, so duplicates need this
  // search of their own.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

// Each check's group, which the reports and the CTest labels carry, is the folder its
// definition lives in.
TEST(CheckTable, EachChecksGroupIsTheFolderItIsDefinedIn) {
  for (const harness::CheckEntry& entry : check_table()) {
    const std::filesystem::path file(entry.position.file);
    EXPECT_EQ(entry.group, file.parent_path().filename().string())
        << entry.name << " at " << entry.position.file;
  }
}

}  // namespace
}  // namespace nerb::frame
