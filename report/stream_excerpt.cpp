/*
 * Cuts long text to a head and a tail and counts the bytes between them. Both cuts go through
 * back_to_boundary, so in valid UTF-8 neither lands inside a character. shortened() joins the two
 * parts around a note, or returns the text as it was when the excerpt is whole.
 */
#include "report/stream_excerpt.h"

#include <algorithm>
#include <cstdint>

namespace nerb::report {
namespace {

// A cut that does not split a UTF-8 sequence: moved back over continuation bytes.
std::size_t back_to_boundary(std::string_view text, std::size_t at) {
  std::size_t moved = 0;
  // A UTF-8 character has at most three continuation bytes, so invalid input moves the cut no
  // further than that; the size test keeps text[at] within bounds.
  while (at > 0 && at < text.size() && moved < 3 &&
         (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) {
    --at;
    ++moved;
  }
  return at;
}

std::string_view first_part(std::string_view text, std::size_t most) {
  return text.substr(0, back_to_boundary(text, std::min(most, text.size())));
}

std::string_view last_part(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text;
  // Moving the cut back can make the tail up to three bytes longer than `most`.
  return text.substr(back_to_boundary(text, text.size() - most));
}

}  // namespace

StreamExcerpt excerpt_of(std::string_view text, std::size_t cut_above) {
  StreamExcerpt excerpt;
  excerpt.total = text.size();
  if (cut_above == 0 || text.size() <= cut_above) {
    excerpt.head = text;
    return excerpt;
  }
  excerpt.head = first_part(text, cut_above / 2);
  excerpt.tail = last_part(text, cut_above / 2);
  excerpt.left_out = text.size() - excerpt.head.size() - excerpt.tail.size();
  return excerpt;
}

StreamExcerpt excerpt_of(const platform::ByteBuffer& bytes, std::size_t cut_above) {
  if (!bytes.passed_bound()) return excerpt_of(bytes.view(), cut_above);
  const std::string kept_tail = bytes.tail();
  StreamExcerpt excerpt;
  excerpt.total = bytes.total();
  // Zero means no limit here as well, so neither part is cut any further.
  const std::size_t half = cut_above == 0 ? SIZE_MAX : cut_above / 2;
  excerpt.head = first_part(bytes.view(), half);
  excerpt.tail = last_part(kept_tail, half);
  excerpt.left_out = excerpt.total - excerpt.head.size() - excerpt.tail.size();
  return excerpt;
}

std::string shortened(std::string_view text, std::size_t cut_above) {
  const StreamExcerpt excerpt = excerpt_of(text, cut_above);
  if (excerpt.whole()) return std::string(text);
  std::string out(excerpt.head);
  out += "\n[... ";
  out += std::to_string(excerpt.left_out);
  out += " bytes left out ...]\n";
  out += excerpt.tail;
  return out;
}

}  // namespace nerb::report
