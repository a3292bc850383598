// How a check fails: by throwing CheckFailure with a message in one of the fixed forms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "frame/captured_result.h"
#include "harness/check_entry.h"
#include "report/compared_text.h"
#include "report/expectation.h"
#include "report/observation.h"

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

// Equality form, for exit codes: fails unless the exit code of `result` == expected. `message`
// may be empty. What that run wrote is noted beside the failure.
void expect_exit_code(const CapturedResult& result, std::int32_t expected,
                      std::string_view message);

// Whether the assertion wants a needle in the text or wants none there.
enum class Wanted { present, absent };

// The one path of every text assertion. `held` is the check's own test of `text` for the
// needles (any of them); unless it is what `wanted` asks, notes what was looked for in the
// stream that `text` came from and what the tool wrote in its place, then fails in the
// captured-text form: `lead_in` (ending in e.g. "got: ") directly followed by `text`. Given a
// decoded text of its own, the message is built in that text's storage, so a long output is
// not copied again.
void expect_text(const DecodedText& text, std::initializer_list<std::string_view> needles,
                 Wanted wanted, bool held, std::string_view lead_in);
// The same judgement for an assertion that fails with a fixed message of its own: whether it
// stands, having noted what goes beside the failure when it does not.
bool judge(const DecodedText& text, std::initializer_list<std::string_view> needles, Wanted wanted,
           bool held);
// The same for a want that is not a needle (the whole message body): `held` says whether
// `text` holds it; `text`'s source is noted as the text judged.
bool judge(const DecodedText& text, report::Expectation wanted, bool held);
void expect_text(DecodedText&& text, std::initializer_list<std::string_view> needles, Wanted wanted,
                 bool held, std::string_view lead_in);

// The contains test through that path.
void expect_contains(const DecodedText& text, std::string_view needle, std::string_view lead_in);
void expect_not_contains(const DecodedText& text, std::string_view needle,
                         std::string_view lead_in);
void expect_contains(DecodedText&& text, std::string_view needle, std::string_view lead_in);
void expect_not_contains(DecodedText&& text, std::string_view needle, std::string_view lead_in);
// Passes when `text` holds any of `needles`; fails unless it holds one.
void expect_contains_any(const DecodedText& text, std::initializer_list<std::string_view> needles,
                         std::string_view lead_in);
// Fails when `text` holds any of `needles`.
void expect_contains_none(const DecodedText& text, std::initializer_list<std::string_view> needles,
                          std::string_view lead_in);

// The contains test: exact, case-sensitive, anywhere; an empty text holds no non-empty needle.
bool contains(std::string_view text, std::string_view needle);

// Notes beside the failure where `tool_text`, which should hold `expected` whole, first
// parts from it, reading the copy from where it seems to begin. `expected_what` and
// `tool_what` say which texts they are (the sent body, stdout of [3]); the reports word them.
void note_text_difference(std::string_view expected, report::ComparedText expected_what,
                          std::string_view tool_text, report::ComparedText tool_what);

// What the tool must do for the assertions that follow, in one short sentence of the suite's
// own, shown under a failure of any of them in every report ("contract: ...").
void contract(std::string_view sentence);

// What the suite saw the tool do that bears on the failure to come, as a typed fact, which
// the reports put in words right under its message (report/observation_text.h) and the JSON
// report carries as data.
void observed(report::Observation fact);

// Notes, as observed, when the run of `ended` ended against when the run of `started` began,
// where the transcript knows both moments.
void observe_end_against_start(const CapturedResult& ended, const CapturedResult& started);

// Bare form unless something exists at `path` (a file, a folder, or a link whose target does).
void expect_exists(const std::filesystem::path& path);

}  // namespace nerb::frame
