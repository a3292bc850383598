// Where a text that a check judged came from: a run of its transcript, one of that run's
// streams, and which bytes of what the suite kept of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nerb::report {

enum class StreamName { standard_output, standard_error };

struct TextSource {
  // The run, numbered from 1 as the reports number them; 0: no recorded run wrote it.
  std::size_t run = 0;
  StreamName stream = StreamName::standard_output;
  std::size_t first_byte = 0;  // 0-based, in the bytes kept of the stream
  std::size_t byte_count = 0;
};

// "stdout", "stderr": as the reports name them, the JSON report included.
std::string_view stream_word(StreamName stream);

// "stdout of [1]"; "the text checked" when no run wrote it.
std::string source_name(const TextSource& source);

}  // namespace nerb::report
