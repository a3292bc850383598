// A background receiver's standard output, cut into lines by the thread that drains it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_buffer.h"
#include "platform/process.h"

namespace nerb::frame {

// The whole lines a receiver has written so far, shared by the check and the drain that cuts them.
// A bound caps what is kept: a line that would pass it is counted, it and every later one.
class CaptureBuffer {
 public:
  // `bound`: the most bytes kept, line feeds included; 0: no bound.
  explicit CaptureBuffer(std::size_t bound = 0) : bound_(bound) {}
  // Appends `line` and one line feed in one step, so a snapshot never holds half a line.
  // Throws std::system_error when the lock cannot be taken.
  void append_line(std::string_view line);
  // A copy of everything appended so far. Throws std::system_error likewise.
  std::string snapshot() const;
  // How many bytes a snapshot would hold now, without copying them. Throws likewise.
  std::size_t size() const;
  std::size_t bound() const { return bound_; }
  // Whether a line was not kept for the bound. Throws std::system_error likewise.
  bool passed_bound() const;
  // The bytes of the lines not kept for the bound, line feeds included. Throws likewise.
  std::size_t left_out() const;
  // From now on, notes when the first line is appended past `size` bytes (at once when the
  // buffer holds more already): grew_at() tells, as the drain saw it come. Throws likewise.
  void watch_growth_past(std::size_t size);
  std::optional<std::chrono::steady_clock::time_point> grew_at() const;
  // When the reader read the stream's first byte and its latest one, kept or not (`first`
  // counts only while none was noted). Throws std::system_error likewise.
  void note_read(std::optional<std::chrono::steady_clock::time_point> first,
                 std::optional<std::chrono::steady_clock::time_point> last);
  // The snapshot as bytes that carry those times. Throws std::system_error likewise.
  platform::ByteBuffer snapshot_bytes() const;

 private:
  const std::size_t bound_;
  mutable std::mutex mutex_;
  std::string text_;
  bool passed_ = false;
  std::size_t left_out_ = 0;
  std::optional<std::size_t> watched_size_;
  std::optional<std::chrono::steady_clock::time_point> grew_at_;
  std::optional<std::chrono::steady_clock::time_point> first_read_at_;
  std::optional<std::chrono::steady_clock::time_point> last_read_at_;
};

// `line` without one trailing line feed and, where one was removed, without one carriage
// return before it. A carriage return that no line feed follows stays.
std::string_view strip_line_end(std::string_view line);

// Cuts a receiver's standard output into lines as the thread that drains the receiver hands
// it over, and appends each, without its line end, to the buffer until the stream ends, a
// lock fails or a line is not valid UTF-8; that line and everything after it are dropped (but
// still taken to the end of the stream, so is what passes the buffer's bound). A line longer
// than the bound could never be kept: it is cut into pieces of that many bytes as it comes,
// not held.
class LineFeed : public platform::OutputFeed {
 public:
  explicit LineFeed(std::shared_ptr<CaptureBuffer> buffer);
  void take(std::string_view bytes) noexcept override;
  void end() noexcept override;
  // Waits until the stream has ended and its last line is in.
  void wait_for_end() const noexcept;

 private:
  void line(std::string_view line) noexcept;

  const std::shared_ptr<CaptureBuffer> buffer_;
  const std::size_t longest_;  // 0: no limit
  std::string partial_;        // a line not yet ended
  bool capturing_ = true;
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_changed_;
  bool ended_ = false;
};

}  // namespace nerb::frame
