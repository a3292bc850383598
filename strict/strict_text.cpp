/*
 * Judges the text a tool printed, by rules tighter than a plain search, and adds notes that help
 * explain a failure. The word-edge rule in continues_a_word underlies both the tag checks and the
 * reply-to check. The text checks work out their own verdict and hand it to the frame, which
 * records and raises the failure. The body check folds line ends first, then notes where the texts
 * part and how stored copies stand before it fails.
 */
#include "strict/strict_text.h"

#include "frame/failure.h"
#include "report/compared_text.h"
#include "report/expectation.h"
#include "report/text_difference.h"
#include "strict/stored_copies.h"

namespace nerb::strict {
namespace {

// Only ASCII counts, so a byte of a multi-byte character before or after a tag leaves the tag
// free-standing.
bool continues_a_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The most of a reply-to tag that a failure names: ids are short.
constexpr std::size_t kLongestNamedTag = 80;

}  // namespace

bool holds_tag(std::string_view text, std::string_view tag) {
  // back() needs a non-empty tag, and an empty one would otherwise be found in every text.
  if (tag.empty()) return false;
  // A tag ending in ':' may run straight into a name, so only a tag ending in a word character
  // needs a free edge behind it.
  const bool check_after = continues_a_word(tag.back());
  // Stepping by one keeps overlapping hits: for "a:a" in "xa:a:a" the hit at 1 follows 'x' and is
  // refused, the one at 3 counts.
  for (std::size_t at = text.find(tag); at != std::string_view::npos; at = text.find(tag, at + 1)) {
    const bool free_before = at == 0 || !continues_a_word(text[at - 1]);
    const std::size_t end = at + tag.size();
    const bool free_after = !check_after || end == text.size() || !continues_a_word(text[end]);
    if (free_before && free_after) return true;
  }
  return false;
}

void expect_tag(const frame::DecodedText& text, std::string_view tag, std::string_view lead_in) {
  // The tag is passed for the report only; holds_tag decides, so "NOT_STOPPED:x" fails a wanted
  // "STOPPED:x" although it contains it.
  frame::expect_text(text, {tag}, frame::Wanted::present, holds_tag(text, tag), lead_in);
}

void expect_no_tag(const frame::DecodedText& text, std::string_view tag, std::string_view lead_in) {
  frame::expect_text(text, {tag}, frame::Wanted::absent, holds_tag(text, tag), lead_in);
}

void note_perches_wrong(const frame::DecodedText& text, std::initializer_list<std::string_view> ids,
                        bool should_name) {
  report::Observation wrong;
  wrong.kind = report::ObservationKind::perches_named_wrong;
  wrong.run = text.source().run;
  wrong.stream = text.source().stream;
  wrong.should_name = should_name;
  for (const std::string_view id : ids) {
    // One comparison serves both directions: a missing id is wrong when it should be named, a
    // present one when it should not.
    if (holds_tag(text, id) != should_name) wrong.perches.emplace_back(id);
  }
  if (wrong.perches.empty()) return;
  frame::observed(std::move(wrong));
}

std::string lf_line_ends(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only the carriage return right before a line feed goes: "x\r\r\n" becomes "x\r\n", and one
    // that ends the bytes stays.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

void expect_body_on_stdout(const frame::CapturedResult& received, std::string_view body,
                           const frame::CapturedResult& sent, std::string_view lead_in,
                           const std::filesystem::path& perch, std::string_view perch_shown) {
  const frame::DecodedText out = received.decoded_stdout();
  const std::string_view captured = out.bytes();
  const std::string folded = lf_line_ends(captured);
  report::Expectation wanted;
  wanted.want = report::Want::whole_body;
  wanted.body_run = sent.run;
  wanted.body_bytes = body.size();
  if (!frame::judge(out, std::move(wanted), frame::contains(folded, body))) {
    report::ComparedText body_what;
    body_what.kind = report::ComparedTextKind::sent_body;
    body_what.run = sent.run;
    report::ComparedText tool_what;
    tool_what.kind = report::ComparedTextKind::handed_out;
    tool_what.run = out.source().run;
    tool_what.stream = out.source().stream;
    // Folding only ever removes bytes, so a different size means that at least one line end was
    // folded.
    tool_what.line_ends_folded = folded.size() != captured.size();
    // The handed-out body ends where the last reply-to line begins: one more among its lines
    // is a line of the body handed out, not its end.
    std::string_view handed = folded;
    // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
    std::string reply_to_line = "\n";
    reply_to_line += kReplyTo;
    const std::size_t reply_to = handed.rfind(reply_to_line);
    // The line feed before the marker stays with the body: "hi\n__REPLY_TO__:a\n" is cut to
    // "hi\n".
    if (reply_to != std::string_view::npos) {
      handed = handed.substr(0, reply_to + 1);
      tool_what.up_to_reply_to = true;
      // A lone line feed there is the one the tool puts before its reply-to line: it handed
      // out an empty body.
      if (handed == "\n" && !body.starts_with('\n')) handed = {};
    }
    frame::note_text_difference(body, body_what, handed, tool_what);
    if (!perch.empty()) {
      note_stored_copies(body, body_what, handed.substr(report::likely_start(body, handed)), perch,
                         perch_shown);
    }
    frame::fail_plain(std::string(lead_in) + out);
  }
}

void expect_reply_to_only(const frame::DecodedText& text, std::string_view sender,
                          std::string_view lead_in) {
  const std::string_view got = text.view();
  for (std::size_t at = got.find(kReplyTo); at != std::string_view::npos;
       at = got.find(kReplyTo, at + 1)) {
    const std::string_view named = got.substr(at + kReplyTo.size());
    // The name must end where the sender does, so "bob2" does not pass for "bob"; the end of the
    // text also ends a name.
    const bool names_sender =
        named.starts_with(sender) &&
        (named.size() == sender.size() || !continues_a_word(named[sender.size()]));
    if (names_sender) continue;
    // The reply-to tag that names someone else, as far as its name goes.
    std::size_t end = at + kReplyTo.size();
    while (end < got.size() && end - at < kLongestNamedTag && continues_a_word(got[end])) ++end;
    // The verdict is already known, so true with Wanted::absent always fails, at the first wrong
    // tag. The 80-byte limit includes the 13 bytes of the marker.
    frame::expect_text(text, {got.substr(at, end - at)}, frame::Wanted::absent, true, lead_in);
  }
}

std::string long_message_body() {
  // The literal is split before "e" because a hex escape takes every hex digit that follows it.
  std::string body =
      "strict body, first line\n\n  indented third line: gr\xC3\xBC\xC3\x9F"
      "e, na\xC3\xAFve caf\xC3\xA9\n";
  // Three lines stand already, the blank one included, so each number is the line's own place; the
  // whole body comes to 7622 bytes.
  for (int line = 4; line < 160; ++line) {
    body += "line " + std::to_string(line) +
            ": \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x9C\x93 \xF0\x9F\x90\xA6 the quick "
            "brown fox\n";
  }
  body += "last line\n";
  return body;
}

}  // namespace nerb::strict
