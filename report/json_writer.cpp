/*
 * Streams JSON straight to the output, using one flag per open container and a pending-key flag to
 * decide where commas go.
 */
#include "report/json_writer.h"

#include "report/duration_text.h"
#include "report/text_escape.h"

namespace nerb::report {

// After a key the value follows its colon, so no comma. Otherwise the container's first item only
// sets the flag, and later ones put a comma first.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_member_.empty()) return;
  if (has_member_.back()) out_.put(',');
  has_member_.back() = true;
}

JsonWriter& JsonWriter::open(char bracket) {
  // Runs before the push, so the comma is judged against the parent container.
  before_value();
  out_.put(bracket);
  has_member_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  out_.put(bracket);
  if (!has_member_.empty()) has_member_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  write_json_string(out_, name);
  out_.put(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  write_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::seconds(std::chrono::nanoseconds duration) {
  before_value();
  out_ << plain_seconds(duration);
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ << "null";
  return *this;
}

}  // namespace nerb::report
