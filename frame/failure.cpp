#include "frame/failure.h"

#include <string>
#include <system_error>

#include "platform/path_text.h"

namespace nerb::frame {

void fail_launch(std::string_view message, std::string_view error_description) {
  std::string text(message);
  text += ": ";
  text += error_description;
  throw CheckFailure(text, harness::FailureKind::launch_error);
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

void expect_exit_code(std::int32_t actual, std::int32_t expected, std::string_view message) {
  if (actual == expected) return;
  std::string text = "assertion `left == right` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  text += "\n  left: " + std::to_string(actual);
  text += "\n right: " + std::to_string(expected);
  throw CheckFailure(text);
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
  if (!contains(text, needle)) fail_with_text(lead_in, text);
}

void expect_not_contains(std::string_view text, std::string_view needle, std::string_view lead_in) {
  if (contains(text, needle)) fail_with_text(lead_in, text);
}

void expect_contains(DecodedText&& text, std::string_view needle, std::string_view lead_in) {
  if (!contains(text.view(), needle)) fail_with_text(lead_in, std::move(text));
}

void expect_not_contains(DecodedText&& text, std::string_view needle, std::string_view lead_in) {
  if (contains(text.view(), needle)) fail_with_text(lead_in, std::move(text));
}

void expect_exists(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) return;
  throw CheckFailure("assertion failed: nothing exists at " + platform::path_to_utf8(path));
}

}  // namespace nerb::frame
