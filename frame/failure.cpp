/*
 * Ends a check by throwing CheckFailure, after leaving the facts that explain it in the transcript
 * of the check running on this thread. The text expectations search first, hand the result to
 * judge, which notes an expectation only when the outcome is not the wanted one, and then throw
 * the lead-in followed by the whole text. Notes must go in before the throw, and errors met while
 * noting are swallowed so that they cannot take the failure's place.
 */
#include "frame/failure.h"

#include <optional>
#include <string>
#include <system_error>

#include "frame/tag_observation.h"
#include "harness/check_context.h"
#include "platform/path_text.h"
#include "report/run_order.h"
#include "report/text_difference.h"

namespace nerb::frame {

// The message and the error are joined as "message: error", and the failure carries its own kind,
// which sets it apart from a failed assertion.
void fail_launch(std::string_view message, std::string_view error_description) {
  std::string text(message);
  text += ": ";
  text += error_description;
  throw CheckFailure(text, report::FailureKind::launch_error);
}

void fail_plain(std::string_view message) {
  throw CheckFailure(std::string(message));
}

void fail_bare(std::string_view what_failed) {
  throw CheckFailure(std::string(what_failed));
}

std::string path_text(const std::filesystem::path& path) {
  return platform::path_to_utf8(path);
}

namespace {

// Notes beside the failure what the check looked for; outside a check there is nowhere to.
void note_expectation(report::Expectation expectation) noexcept {
  // The function is noexcept, so an exception that got past this block would terminate the whole
  // process rather than fail one check.
  try {
    if (report::Transcript* transcript = harness::current_check_context().transcript) {
      transcript->add_expectation(std::move(expectation));
    }
  } catch (...) {
    // Best effort: the failure itself is what counts.
  }
}

// Notes what the run of `result` wrote, right under the exit code.
void note_streams_of_exit(const CapturedResult& result) noexcept {
  try {
    if (auto streams = streams_of_exit(result)) observed(std::move(*streams));
  } catch (...) {
    // Best effort: the failure itself is what counts.
  }
}

// Notes what the tool wrote in place of a tag it lacked, when its run shows it.
void note_tag_instead(const DecodedText& text, std::string_view needle) noexcept {
  try {
    if (report::Transcript* transcript = harness::current_check_context().transcript) {
      // The search covers the transcript's runs as well as the judged text; when it yields no
      // fact, nothing is noted.
      if (auto fact = tag_observation(text.source(), text.view(), needle, transcript->runs())) {
        transcript->add_observation(std::move(*fact));
      }
    }
  } catch (...) {
    // Best effort: the failure itself is what counts.
  }
}

}  // namespace

void note_text_difference(std::string_view expected, report::ComparedText expected_what,
                          std::string_view tool_text, report::ComparedText tool_what) {
  try {
    report::Transcript* transcript = harness::current_check_context().transcript;
    // Without a transcript there is nowhere to put the result, so the comparison is skipped
    // altogether.
    if (transcript == nullptr) return;
    const std::size_t start = report::likely_start(expected, tool_text);
    std::optional<report::TextDifference> difference =
        report::text_difference(expected, tool_text, start);
    // Texts in which no difference is found leave no note.
    if (!difference) return;
    difference->expected_text = std::move(expected_what);
    difference->tool_text = std::move(tool_what);
    transcript->add_difference(std::move(*difference));
  } catch (...) {
    // Best effort: the failure itself is what counts.
  }
}

void contract(std::string_view sentence) {
  try {
    if (report::Transcript* transcript = harness::current_check_context().transcript) {
      transcript->set_contract(std::string(sentence));
    }
  } catch (...) {
    // Best effort: the check goes on either way.
  }
}

void observed(report::Observation fact) {
  try {
    if (report::Transcript* transcript = harness::current_check_context().transcript) {
      transcript->add_observation(std::move(fact));
    }
  } catch (...) {
    // Best effort: the failure itself is what counts.
  }
}

void observe_end_against_start(const CapturedResult& ended, const CapturedResult& started) {
  try {
    if (report::Transcript* transcript = harness::current_check_context().transcript) {
      // The two results serve only through their run numbers, the ended run first and the started
      // one second; the order of the runs is looked up in the transcript.
      if (auto fact = report::end_against_start(*transcript, ended.run, started.run)) {
        transcript->add_observation(std::move(*fact));
      }
    }
  } catch (...) {
    // Best effort: the failure itself is what counts.
  }
}

// Left is the actual code and right the expected one. With actual 2, expected 0 and message
// "stop", the text is "assertion `left == right` failed: stop", then "left: 2" and "right: 0" on
// lines of their own. An empty message drops the colon as well.
void expect_exit_code(const CapturedResult& result, std::int32_t expected,
                      std::string_view message) {
  const std::int32_t actual = result.exit_code;
  if (actual == expected) return;
  std::string text = "assertion `left == right` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  text += "\n  left: " + std::to_string(actual);
  text += "\n right: " + std::to_string(expected);
  report::Observation exited;
  exited.kind = report::ObservationKind::exit_code;
  exited.run = result.run;
  exited.code = actual;
  exited.expected_code = expected;
  // The exit code is noted before the streams, since their note is meant to stand right beneath
  // it.
  observed(std::move(exited));
  note_streams_of_exit(result);
  throw CheckFailure(text, report::FailureKind::assertion, /*lines_own=*/true);
}

// An empty needle is found in every text, so expecting it present always passes and expecting it
// absent always fails.
bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

namespace {

// The message built once, at its final size.
[[noreturn]] void fail_with_text(std::string_view lead_in, std::string_view text) {
  std::string message;
  message.reserve(lead_in.size() + text.size());
  message += lead_in;
  message += text;
  throw CheckFailure(std::move(message));
}

// The lead-in goes in front of a decoded copy, in the room kept for it there; a view of the
// captured bytes is copied once, at the message's final size.
[[noreturn]] void fail_with_text(std::string_view lead_in, DecodedText&& text) {
  // This call picks the string_view overload, which never returns, so the lines below run only for
  // a text that owns its decoded copy.
  if (!text.owns_copy()) fail_with_text(lead_in, text.view());
  std::string message = std::move(text).take();
  // A lead-in that fits the spare capacity only shifts the text along; a longer one still works
  // but costs a reallocation.
  message.insert(0, lead_in);
  throw CheckFailure(std::move(message));
}

}  // namespace

// Returns whether the expectation held and never throws a failure itself, so the caller must act
// on false. The source of `text` replaces any that `wanted` already carried.
bool judge(const DecodedText& text, report::Expectation wanted, bool held) {
  if (held) return true;
  wanted.judged = text.source();
  note_expectation(std::move(wanted));
  return false;
}

bool judge(const DecodedText& text, std::initializer_list<std::string_view> needles, Wanted wanted,
           bool held) {
  // `held` says whether the text was found, not whether the check is satisfied. Found while wanted
  // absent compares true with false, so the code goes on to note the failure.
  if (held == (wanted == Wanted::present)) return true;
  report::Expectation expectation;
  expectation.want = wanted == Wanted::present ? report::Want::present : report::Want::absent;
  expectation.needles.assign(needles.begin(), needles.end());
  expectation.judged = text.source();
  note_expectation(std::move(expectation));
  // Only a missing text can have had something written in its place; an unwanted one that was
  // found needs no such search.
  if (wanted == Wanted::present) {
    for (const std::string_view needle : needles) note_tag_instead(text, needle);
  }
  return false;
}

void expect_text(const DecodedText& text, std::initializer_list<std::string_view> needles,
                 Wanted wanted, bool held, std::string_view lead_in) {
  if (!judge(text, needles, wanted, held)) fail_with_text(lead_in, text.view());
}

// Judging only reads the text, so its decoded copy is given up only once the check has failed.
void expect_text(DecodedText&& text, std::initializer_list<std::string_view> needles, Wanted wanted,
                 bool held, std::string_view lead_in) {
  if (!judge(text, needles, wanted, held)) fail_with_text(lead_in, std::move(text));
}

void expect_contains(const DecodedText& text, std::string_view needle, std::string_view lead_in) {
  expect_text(text, {needle}, Wanted::present, contains(text.view(), needle), lead_in);
}

void expect_not_contains(const DecodedText& text, std::string_view needle,
                         std::string_view lead_in) {
  expect_text(text, {needle}, Wanted::absent, contains(text.view(), needle), lead_in);
}

void expect_contains(DecodedText&& text, std::string_view needle, std::string_view lead_in) {
  // Nothing is moved out by passing the text on, as it travels by reference; after a passing check
  // the caller's text is still whole.
  const bool held = contains(text.view(), needle);
  expect_text(std::move(text), {needle}, Wanted::present, held, lead_in);
}

void expect_not_contains(DecodedText&& text, std::string_view needle, std::string_view lead_in) {
  const bool held = contains(text.view(), needle);
  expect_text(std::move(text), {needle}, Wanted::absent, held, lead_in);
}

namespace {

// An empty list gives false, so expect_contains_any then fails and expect_contains_none passes.
bool holds_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (const std::string_view needle : needles) {
    if (contains(text, needle)) return true;
  }
  return false;
}

}  // namespace

void expect_contains_any(const DecodedText& text, std::initializer_list<std::string_view> needles,
                         std::string_view lead_in) {
  expect_text(text, needles, Wanted::present, holds_any(text.view(), needles), lead_in);
}

// A single needle found is enough to fail, and the noted expectation lists all of them, not just
// the one that was found.
void expect_contains_none(const DecodedText& text, std::initializer_list<std::string_view> needles,
                          std::string_view lead_in) {
  expect_text(text, needles, Wanted::absent, holds_any(text.view(), needles), lead_in);
}

void expect_exists(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload keeps a failed lookup from throwing filesystem_error; a path that
  // cannot be examined counts as missing. Symbolic links are followed, so a dangling one counts as
  // missing too.
  if (std::filesystem::exists(path, error)) return;
  report::Expectation expectation;
  expectation.want = report::Want::something_at;
  expectation.path = platform::path_to_utf8(path);
  note_expectation(std::move(expectation));
  throw CheckFailure("assertion failed: nothing exists at " + platform::path_to_utf8(path));
}

}  // namespace nerb::frame
