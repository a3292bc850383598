/*
 * Puts a ComparedText into words: a fixed name for its kind, and a phrase for readers built only
 * from the fields that belong to that kind.
 */
#include "report/compared_text.h"

#include "report/tool_text.h"

namespace nerb::report {

std::string_view compared_text_kind_name(ComparedTextKind kind) {
  switch (kind) {
    case ComparedTextKind::sent_body:
      return "sent_body";
    case ComparedTextKind::handed_out:
      return "handed_out";
    case ComparedTextKind::stored_copy:
      return "stored_copy";
  }
  // Reached only by a value that is none of the enumerators, since each case returns.
  return "unknown";
}

std::string compared_text_name(const ComparedText& text) {
  std::string name;
  switch (text.kind) {
    case ComparedTextKind::sent_body:
      name = "the message body";
      if (text.run != 0) {
        name += " given on stdin of [";
        name += std::to_string(text.run);
        name += ']';
      }
      break;
    case ComparedTextKind::handed_out:
      name = source_name(TextSource{text.run, text.stream, 0, 0});
      if (text.line_ends_folded) name += ", CR LF read as LF";
      if (text.up_to_reply_to) name += ", up to its reply-to line";
      break;
    case ComparedTextKind::stored_copy:
      name = "stored message file ";
      // The tool chose this name, so its length is bounded as well; the folder is named by the
      // check and is only escaped.
      name += visible_bounded(text.file);
      name += " in ";
      name += visible(text.folder);
      break;
  }
  return name;
}

}  // namespace nerb::report
