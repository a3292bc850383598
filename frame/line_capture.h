// Reads a background receiver's standard output, line by line, on a thread of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/process.h"

namespace nerb::frame {

// The whole lines a receiver has written so far, shared by the check and its reader. A
// bound caps what is kept: a line that would pass it is counted, it and every later one.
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
  // buffer holds more already): grew_at() tells, as the reader saw it come. Throws likewise.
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

// Cuts a pipe's bytes into lines, reading through a buffer of kBufferSize bytes.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // A line longer than `longest` bytes (0: no limit) comes in pieces of that many.
  explicit LineReader(platform::ReadPipe pipe, std::size_t longest = 0);
  // The bytes up to and including the next line feed, or the rest of the stream when no
  // line feed is left; nullopt once the stream has ended. Throws platform::OsError.
  std::optional<std::string> next_line();
  // When a read first brought bytes, and last; unset while none has.
  std::optional<std::chrono::steady_clock::time_point> first_read_at() const {
    return first_read_at_;
  }
  std::optional<std::chrono::steady_clock::time_point> last_read_at() const {
    return last_read_at_;
  }

 private:
  platform::ReadPipe pipe_;
  std::size_t longest_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool at_end_ = false;
  std::optional<std::chrono::steady_clock::time_point> first_read_at_;
  std::optional<std::chrono::steady_clock::time_point> last_read_at_;
};

// `line` without one trailing line feed and, where one was removed, without one carriage
// return before it. A carriage return that no line feed follows stays.
std::string_view strip_line_end(std::string_view line);

// Appends each line of `pipe`, without its line end, to `buffer` until the stream ends, a
// read fails or a line is not valid UTF-8; that line and everything after it are dropped
// (but still read to the end of the stream, so is what passes the buffer's bound). Closes
// the pipe before returning.
void capture_lines(platform::ReadPipe pipe, CaptureBuffer& buffer) noexcept;

// The thread that runs capture_lines. A reader that is never joined is detached when
// destroyed: it finishes by itself once its pipe ends, keeping the buffer alive until then.
class OutputReader {
 public:
  // Throws std::system_error when the thread cannot be started.
  OutputReader(platform::ReadPipe pipe, std::shared_ptr<CaptureBuffer> buffer);
  OutputReader(OutputReader&&) noexcept = default;
  OutputReader& operator=(OutputReader&&) = delete;
  ~OutputReader();

  // Waits until the reader has finished; does nothing when it was joined already.
  void join() noexcept;

 private:
  std::thread thread_;
};

}  // namespace nerb::frame
