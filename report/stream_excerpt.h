// The part of a captured stream a report shows: all of it when short, else its first and last
// bytes with the count of those left out between them. A capture that passed its bound kept
// only its own head and tail; the excerpt is taken from those, and the count covers what the
// capture dropped too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/byte_buffer.h"

namespace nerb::report {

// What the machine-read reports (JSON, JUnit) show of each stream at most, so that a tool
// that writes without end cannot make a report without end.
inline constexpr std::size_t kReportedOfAStream = 64 * 1024;

// The most of a failure message any report shows: a message may quote a whole stream.
inline constexpr std::size_t kShownOfAMessage = 64 * 1024;

// Valid while the stream it was taken from is.
struct StreamExcerpt {
  std::string_view head;     // a view into the stream
  std::string tail;          // empty unless something was left out; short
  std::size_t left_out = 0;  // bytes between head and tail
  std::size_t total = 0;     // every byte the stream held

  bool whole() const { return left_out == 0 && tail.empty(); }
};

// `cut_above`: a stream of more bytes shows half of that from each end (never splitting a
// UTF-8 sequence); 0: all that was kept.
StreamExcerpt excerpt_of(const platform::ByteBuffer& bytes, std::size_t cut_above);
StreamExcerpt excerpt_of(std::string_view text, std::size_t cut_above);

// A text that is too long to show whole: its head and tail around a line that says how much
// was left out; unchanged when it is not longer than `cut_above`.
std::string shortened(std::string_view text, std::size_t cut_above);

}  // namespace nerb::report
