// How a check fails: by throwing CheckFailure with a message in one of the fixed forms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "frame/captured_result.h"
#include "harness/check_entry.h"

namespace nerb::frame {

using harness::CheckFailure;

// Launch-failure form: the check's message, then the platform's description of the error.
[[noreturn]] void fail_launch(std::string_view message, std::string_view error_description);

// Plain form: the check's message alone.
[[noreturn]] void fail_plain(std::string_view message);

// Bare form: no message of the check's own, only a generic report of what failed.
[[noreturn]] void fail_bare(std::string_view what_failed);

// A path as a failure message shows it (UTF-8).
std::string path_text(const std::filesystem::path& path);

// Equality form, for exit codes: fails unless actual == expected. `message` may be empty.
void expect_exit_code(std::int32_t actual, std::int32_t expected, std::string_view message);

// Captured-text form: `lead_in` (ending in e.g. "got: ") directly followed by `text`. Given
// a decoded text of its own, the message is built in that text's storage, so a long output
// is not copied again.
void expect_contains(std::string_view text, std::string_view needle, std::string_view lead_in);
void expect_not_contains(std::string_view text, std::string_view needle, std::string_view lead_in);
void expect_contains(DecodedText&& text, std::string_view needle, std::string_view lead_in);
void expect_not_contains(DecodedText&& text, std::string_view needle, std::string_view lead_in);

// The contains test: exact, case-sensitive, anywhere; an empty text holds no non-empty needle.
bool contains(std::string_view text, std::string_view needle);

// Which run's output `text` is, as the transcript numbers runs: "stderr of [2]"; an output
// that equals both streams is named by the stream `lead_in` names. "the text checked" when
// no run wrote it.
std::string output_source(std::string_view text, std::string_view lead_in);
// Which run was given `text` on standard input, the latest first: "stdin of [2]"; empty when
// none was.
std::string input_source(std::string_view text);

// Notes beside the failure where `tool_text`, which should hold `expected` whole, first
// parts from it, reading the copy from where it seems to begin. `expected_what` and
// `tool_what` name the two texts in the report ("the message body", "stdout of [3]").
void note_text_difference(std::string_view expected, std::string_view expected_what,
                          std::string_view tool_text, std::string_view tool_what);

// What the tool must do for the assertions that follow, in one short sentence of the suite's
// own, shown under a failure of any of them in every report ("contract: ...").
void contract(std::string_view sentence);

// What the suite saw the tool do that bears on the failure to come, in one plain sentence,
// shown right under its message in every report.
void observed(std::string_view sentence);

// Bare form unless something exists at `path` (a file, a folder, or a link whose target does).
void expect_exists(const std::filesystem::path& path);

}  // namespace nerb::frame
