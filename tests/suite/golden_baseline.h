// Approved baselines of whole reports: a report is compared byte for byte with its baseline
// file, and a difference is shown as a unified diff with the way to approve the new text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nerb::test {

// The lines that differ between `expected` and `actual`, as `diff -u` shows them (three lines
// of context), headed with the two names; empty when the texts are equal. Control bytes are
// shown as \xNN so that the diff can be printed on a terminal whatever the texts hold.
std::string unified_diff(const std::string& expected, const std::string& actual,
                         const std::string& expected_name, const std::string& actual_name);

// True when NERB_APPROVE_GOLDEN=1 is set: the test writes the baselines instead of comparing.
bool approving_baselines();

// Holds `actual` against the baseline file `baseline`. When approving, writes it there and
// returns nothing. Otherwise, when the file is missing or differs, writes `actual` to
// `actual_copy` too (for other diff tools) and returns the explanation: the diff and how to
// approve.
std::optional<std::string> hold_against_baseline(const std::string& actual,
                                                 const std::filesystem::path& baseline,
                                                 const std::filesystem::path& actual_copy);

}  // namespace nerb::test
