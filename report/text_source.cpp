#include "report/text_source.h"

namespace nerb::report {

TextSource TextSource::part(std::size_t first, std::size_t count) const {
  TextSource shown = *this;
  shown.first_byte = first_byte + first;
  shown.byte_count = count;
  shown.whole = whole && first == 0 && count == byte_count;
  return shown;
}

std::string_view stream_word(StreamName stream) {
  return stream == StreamName::standard_error ? "stderr" : "stdout";
}

std::string source_name(const TextSource& source) {
  if (source.run == 0) return "the text checked";
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
  std::string name;
  if (!source.whole) {
    name += "bytes ";
    name += std::to_string(source.first_byte);
    name += '-';
    name += std::to_string(source.first_byte + source.byte_count);
    name += " of ";
  }
  name += stream_word(source.stream);
  name += " of [";
  name += std::to_string(source.run);
  name += ']';
  return name;
}

}  // namespace nerb::report
