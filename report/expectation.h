// What a failed assertion looked for, as data: the texts it wanted in the text it judged or
// wanted gone from it, the message body it wanted there whole, or a path it wanted something
// at. The check records it when the assertion fails; report/ alone words it (the "expected:"
// line of every format), and the JSON report carries it as data beside those words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/text_source.h"

namespace nerb::report {

enum class Want {
  present,       // any of the needles in the judged text
  absent,        // none of the needles there; with none, nothing at all
  whole_body,    // the message body, whole, in the judged text
  something_at,  // a file, a folder or a link whose target exists, at `path`
};

struct Expectation {
  Want want = Want::present;
  // present, absent: the texts looked for, as the check gave them (a tool's bytes among them
  // where the check looks for what the tool wrote).
  std::vector<std::string> needles;
  // The text judged; unset for a path.
  std::optional<TextSource> judged;
  // whole_body: the run the body was given to on stdin (0: none recorded) and its size.
  std::size_t body_run = 0;
  std::size_t body_bytes = 0;
  std::string path;  // something_at: the path, in UTF-8
};

// "present", "absent", "whole_body", "something_at": as the JSON report names them.
std::string_view want_name(Want want);

// What follows "expected: " in every format, its needles and path escaped and bounded as the
// tool's bytes are: "\"SENT:x\" in stderr of [2]", "no \"a\" or \"b\" in stdout of [1]",
// "nothing in stdout of [1]", "the whole message body given on stdin of [3] (7622 bytes) in
// stdout of [2]", "a file or folder at /tmp/h/.qor".
std::string expectation_line(const Expectation& expectation);

}  // namespace nerb::report
