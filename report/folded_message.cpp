#include "report/folded_message.h"

#include "report/stream_excerpt.h"

namespace nerb::report {

std::string folded_message(std::string_view message) {
  if (message.size() <= kFoldMessageAbove) return std::string(message);
  const StreamExcerpt excerpt = excerpt_of(message, 1024);
  std::string text(excerpt.head);
  text += "\n[... " + std::to_string(excerpt.left_out) +
          " bytes of the message folded here; the first difference below locates the change, "
          "the JSON and JUnit reports hold the message whole ...]\n";
  text += excerpt.tail;
  return text;
}

}  // namespace nerb::report
