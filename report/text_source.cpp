#include "report/text_source.h"

namespace nerb::report {

std::string_view stream_word(StreamName stream) {
  return stream == StreamName::standard_error ? "stderr" : "stdout";
}

std::string source_name(const TextSource& source) {
  if (source.run == 0) return "the text checked";
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
  std::string name(stream_word(source.stream));
  name += " of [";
  name += std::to_string(source.run);
  name += ']';
  return name;
}

}  // namespace nerb::report
