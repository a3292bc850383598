#include "frame/failure.h"

#include <optional>
#include <string>
#include <system_error>

#include "frame/tag_observation.h"
#include "harness/check_context.h"
#include "platform/path_text.h"
#include "report/text_difference.h"
#include "report/transcript_text.h"

namespace nerb::frame {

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
void note_expected(const std::string& line) noexcept {
  try {
    if (report::Transcript* transcript = harness::current_check_context().transcript) {
      transcript->add_expected(line);
    }
  } catch (...) {
    // Best effort: the failure itself is what counts.
  }
}

// Notes under the failure what the tool was seen to do.
void note_observed(const std::string& line) noexcept {
  try {
    if (report::Transcript* transcript = harness::current_check_context().transcript) {
      transcript->add_observed(line);
    }
  } catch (...) {
    // Best effort: the failure itself is what counts.
  }
}

// Notes what the run that exited with `code` wrote, right under the exit code.
void note_streams_of_exit(std::int32_t code) noexcept {
  try {
    if (report::Transcript* transcript = harness::current_check_context().transcript) {
      if (auto line = streams_of_exit(code, transcript->runs())) {
        transcript->add_observed(std::move(*line));
      }
    }
  } catch (...) {
    // Best effort: the failure itself is what counts.
  }
}

// Notes what the tool wrote in place of a tag it lacked, when a run shows it.
void note_tag_instead(std::string_view text, std::string_view needle,
                      std::string_view lead_in) noexcept {
  try {
    if (report::Transcript* transcript = harness::current_check_context().transcript) {
      if (auto line = tag_observation(text, needle, lead_in, transcript->runs())) {
        transcript->add_observed(std::move(*line));
      }
    }
  } catch (...) {
    // Best effort: the failure itself is what counts.
  }
}

std::string quoted(std::string_view text) {
  std::string text_shown = "\"";
  text_shown += report::visible(text);
  text_shown += '"';
  return text_shown;
}

}  // namespace

std::string output_source(std::string_view text, std::string_view lead_in) {
  try {
    report::Transcript* transcript = harness::current_check_context().transcript;
    if (transcript == nullptr) return "the text checked";
    const std::vector<report::ProgramRun> runs = transcript->runs();
    for (std::size_t i = runs.size(); i-- > 0;) {
      const report::ProgramRun& run = runs[i];
      const bool in_err = run.err && run.err->view() == text;
      const bool in_out = run.out && run.out->view() == text;
      // Appended rather than "literal" + string: that form trips a false -Wrestrict in g++ 12.
      std::string which = "[";
      which += std::to_string(i + 1);
      which += ']';
      if (in_err && in_out) {
        const bool says_err = contains(lead_in, "stderr");
        const bool says_out = contains(lead_in, "stdout");
        if (says_err != says_out)
          return std::string(says_err ? "stderr of " : "stdout of ") += which;
        return std::string("stdout and stderr of ") += which;
      }
      if (in_err) return std::string("stderr of ") += which;
      if (in_out) return std::string("stdout of ") += which;
    }
  } catch (...) {
    // Not known then.
  }
  return "the text checked";
}

std::string input_source(std::string_view text) {
  try {
    report::Transcript* transcript = harness::current_check_context().transcript;
    if (transcript == nullptr) return {};
    const std::vector<report::ProgramRun> runs = transcript->runs();
    for (std::size_t i = runs.size(); i-- > 0;) {
      if (runs[i].input && *runs[i].input == text) {
        std::string which = "stdin of [";
        which += std::to_string(i + 1);
        which += ']';
        return which;
      }
    }
  } catch (...) {
    // Not known then.
  }
  return {};
}

void note_text_difference(std::string_view expected, std::string_view expected_what,
                          std::string_view tool_text, std::string_view tool_what) {
  try {
    report::Transcript* transcript = harness::current_check_context().transcript;
    if (transcript == nullptr) return;
    const std::size_t start = report::likely_start(expected, tool_text);
    std::optional<report::TextDifference> difference =
        report::text_difference(expected, tool_text, start);
    if (!difference) return;
    difference->expected_what = std::string(expected_what);
    difference->tool_what = std::string(tool_what);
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

void observed(std::string_view sentence) {
  note_observed(std::string(sentence));
}

void expect_exit_code(std::int32_t actual, std::int32_t expected, std::string_view message) {
  if (actual == expected) return;
  std::string text = "assertion `left == right` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  text += "\n  left: " + std::to_string(actual);
  text += "\n right: " + std::to_string(expected);
  note_observed("the tool exited " + std::to_string(actual) + "; expected " +
                std::to_string(expected));
  note_streams_of_exit(actual);
  throw CheckFailure(text, report::FailureKind::assertion, /*lines_own=*/true);
}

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
  if (!text.owns_copy()) fail_with_text(lead_in, text.view());
  std::string message = std::move(text).take();
  message.insert(0, lead_in);
  throw CheckFailure(std::move(message));
}

}  // namespace

void expect_contains(std::string_view text, std::string_view needle, std::string_view lead_in) {
  if (contains(text, needle)) return;
  note_expected(quoted(needle) + " in " + output_source(text, lead_in));
  note_tag_instead(text, needle, lead_in);
  fail_with_text(lead_in, text);
}

void expect_not_contains(std::string_view text, std::string_view needle, std::string_view lead_in) {
  if (!contains(text, needle)) return;
  note_expected("no " + quoted(needle) + " in " + output_source(text, lead_in));
  fail_with_text(lead_in, text);
}

void expect_contains(DecodedText&& text, std::string_view needle, std::string_view lead_in) {
  if (contains(text.view(), needle)) return;
  note_expected(quoted(needle) + " in " + output_source(text.view(), lead_in));
  note_tag_instead(text.view(), needle, lead_in);
  fail_with_text(lead_in, std::move(text));
}

void expect_not_contains(DecodedText&& text, std::string_view needle, std::string_view lead_in) {
  if (!contains(text.view(), needle)) return;
  note_expected("no " + quoted(needle) + " in " + output_source(text.view(), lead_in));
  fail_with_text(lead_in, std::move(text));
}

void expect_exists(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) return;
  // Made visible as the quoted texts of the other expected lines are.
  note_expected("a file or folder at " + report::visible(platform::path_to_utf8(path)));
  throw CheckFailure("assertion failed: nothing exists at " + platform::path_to_utf8(path));
}

}  // namespace nerb::frame
