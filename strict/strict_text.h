// Text tests of the strict checks, beyond the plain contains test.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "frame/captured_result.h"

namespace nerb::strict {

// True when `tag` occurs in `text` as a word of its own: not preceded by a letter, digit,
// '_' or '-', and, when the tag ends in such a character, not followed by one either. So
// "STOPPED:x" is held by "ok STOPPED:x\n" but not by "NOT_STOPPED:x" or "STOPPED:x2".
bool holds_tag(std::string_view text, std::string_view tag);

// Fails with `lead_in` directly followed by `text` unless `text` holds `tag`; judged as every
// assertion is (frame::expect_text), so the report names the stream it read.
void expect_tag(const frame::DecodedText& text, std::string_view tag, std::string_view lead_in);
// Fails with `lead_in` directly followed by `text` when `text` holds `tag`.
void expect_no_tag(const frame::DecodedText& text, std::string_view tag, std::string_view lead_in);

// Of `ids`, every perch that `text` gets wrong, noted beside the failure to come when there
// is any: those it leaves out when `should_name`, else those it names. "of the perches it
// should name, stdout of [3] leaves out beta, gamma".
void note_perches_wrong(const frame::DecodedText& text, std::initializer_list<std::string_view> ids,
                        bool should_name);

// `bytes` with every carriage return that ends a line taken out.
std::string lf_line_ends(std::string_view bytes);

// Fails with `lead_in` followed by the decoded standard output of `received` unless its bytes,
// with line ends folded to a line feed, hold `body`, given on the standard input of `sent`,
// whole and unchanged. Before it fails, it notes where the handed-out body (up to the reply-to
// line after it) first parts from `body`, and how the copies the tool kept in `perch` stand
// (stored_copies.h), when a perch is given.
void expect_body_on_stdout(const frame::CapturedResult& received, std::string_view body,
                           const frame::CapturedResult& sent, std::string_view lead_in,
                           const std::filesystem::path& perch = {},
                           std::string_view perch_shown = {});

// Fails with `lead_in` followed by `text` when a reply-to tag in `text` names anyone but
// `sender`.
void expect_reply_to_only(const frame::DecodedText& text, std::string_view sender,
                          std::string_view lead_in);

// A message body of several lines, a blank one among them, characters well beyond ASCII,
// and more bytes than one read of a pipe usually brings.
std::string long_message_body();

// The marker that a receiver puts before the sender of a message it hands out.
inline constexpr std::string_view kReplyTo = "__REPLY_TO__:";

}  // namespace nerb::strict
