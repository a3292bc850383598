#include "strict/strict_text.h"

#include "frame/failure.h"
#include "report/text_difference.h"
#include "strict/stored_copies.h"

namespace nerb::strict {
namespace {

bool continues_a_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

bool holds_tag(std::string_view text, std::string_view tag) {
  if (tag.empty()) return false;
  const bool check_after = continues_a_word(tag.back());
  for (std::size_t at = text.find(tag); at != std::string_view::npos; at = text.find(tag, at + 1)) {
    const bool free_before = at == 0 || !continues_a_word(text[at - 1]);
    const std::size_t end = at + tag.size();
    const bool free_after = !check_after || end == text.size() || !continues_a_word(text[end]);
    if (free_before && free_after) return true;
  }
  return false;
}

void expect_tag(std::string_view text, std::string_view tag, std::string_view lead_in) {
  if (!holds_tag(text, tag)) frame::fail_plain(std::string(lead_in) + std::string(text));
}

void expect_no_tag(std::string_view text, std::string_view tag, std::string_view lead_in) {
  if (holds_tag(text, tag)) frame::fail_plain(std::string(lead_in) + std::string(text));
}

std::string lf_line_ends(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

void expect_body_on_stdout(const frame::CapturedResult& result, std::string_view body,
                           std::string_view lead_in, const std::filesystem::path& inbox,
                           std::string_view inbox_shown) {
  const std::string_view captured = result.stdout_bytes->view();
  const std::string folded = lf_line_ends(captured);
  if (frame::contains(folded, body)) return;
  std::string tool_what = frame::output_source(captured, "stdout");
  if (folded.size() != captured.size()) tool_what += ", CR LF read as LF";
  std::string body_what = "the message body";
  if (const std::string given = frame::input_source(body); !given.empty()) {
    body_what += " given on " + given;
  }
  // The handed-out body ends where the reply-to line after its start begins.
  std::string_view handed = folded;
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
  std::string reply_to_line = "\n";
  reply_to_line += kReplyTo;
  const std::size_t reply_to = handed.find(reply_to_line, report::likely_start(body, folded));
  if (reply_to != std::string_view::npos) {
    handed = handed.substr(0, reply_to + 1);
    tool_what += ", up to its reply-to line";
  }
  frame::note_text_difference(body, body_what, handed, tool_what);
  if (!inbox.empty()) note_stored_copies(body, body_what, inbox, inbox_shown);
  frame::fail_plain(std::string(lead_in) + result.decoded_stdout());
}

void expect_reply_to_only(std::string_view text, std::string_view sender,
                          std::string_view lead_in) {
  for (std::size_t at = text.find(kReplyTo); at != std::string_view::npos;
       at = text.find(kReplyTo, at + 1)) {
    const std::string_view named = text.substr(at + kReplyTo.size());
    const bool names_sender =
        named.starts_with(sender) &&
        (named.size() == sender.size() || !continues_a_word(named[sender.size()]));
    if (!names_sender) frame::fail_plain(std::string(lead_in) + std::string(text));
  }
}

std::string long_message_body() {
  std::string body =
      "strict body, first line\n\n  indented third line: gr\xC3\xBC\xC3\x9F"
      "e, na\xC3\xAFve caf\xC3\xA9\n";
  for (int line = 4; line < 160; ++line) {
    body += "line " + std::to_string(line) +
            ": \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x9C\x93 \xF0\x9F\x90\xA6 the quick "
            "brown fox\n";
  }
  body += "last line\n";
  return body;
}

}  // namespace nerb::strict
