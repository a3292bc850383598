#include "tests/suite/expected_message.h"

namespace nerb::test {

bool message_matches(std::string_view actual, std::string_view expected) {
  const std::size_t hole = expected.find(kAnyText);
  if (hole == std::string_view::npos) return actual == expected;
  const std::string_view head = expected.substr(0, hole);
  const std::string_view rest = expected.substr(hole + kAnyText.size());
  if (actual.substr(0, head.size()) != head) return false;
  actual.remove_prefix(head.size());
  // The hole takes the shortest text that lets the rest match; it never spans a line break.
  for (std::size_t taken = 0; taken <= actual.size(); ++taken) {
    if (taken > 0 && actual[taken - 1] == '\n') return false;
    if (message_matches(actual.substr(taken), rest)) return true;
  }
  return false;
}

}  // namespace nerb::test
