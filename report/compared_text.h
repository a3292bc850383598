// Which whole text a comparison read, as data: the message body that was sent, the text a run
// handed out on one of its streams, or a copy the tool stored in its perch. A text difference
// (text_difference.h) names its two texts so, and report/ alone words them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "report/text_source.h"

namespace nerb::report {

enum class ComparedTextKind {
  sent_body,    // the message body the check sent
  handed_out,   // what a run handed out on one of its streams
  stored_copy,  // a file the tool left in its perch
};

struct ComparedText {
  ComparedTextKind kind = ComparedTextKind::sent_body;
  // sent_body: the run given the body on stdin (0: none recorded); handed_out: the run that
  // wrote it, on `stream`.
  std::size_t run = 0;
  StreamName stream = StreamName::standard_output;
  bool line_ends_folded = false;  // handed_out: read with CR LF as LF
  bool up_to_reply_to = false;    // handed_out: read up to its last reply-to line
  // stored_copy: the folder looked in as the check names it ("perch bodybird"), and the file
  // under it as the tool named it (its bytes, unescaped).
  std::string folder;
  std::string file;
};

// "sent_body", "handed_out", "stored_copy": as the JSON report names them.
std::string_view compared_text_kind_name(ComparedTextKind kind);

// "the message body given on stdin of [2]", "stdout of [3], CR LF read as LF, up to its
// reply-to line", "stored message file inbox/1.msg in perch bodybird": escaped for a report,
// the tool's file name bounded.
std::string compared_text_name(const ComparedText& text);

}  // namespace nerb::report
