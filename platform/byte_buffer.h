// Captured bytes in one block that grows by reallocation: the allocator can move a large
// block's pages instead of copying them, so a flood of output costs what reading it costs.
// A bound caps what is kept: the first bytes in the block and, of those that come after it
// is full, the last ones in a small ring and a count of the rest.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace nerb::platform {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::string_view bytes) { append(bytes); }
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();
  // A copy, bound and all: spelt out, since a capture can be large.
  ByteBuffer clone() const;
  // A copy that keeps about `keep` bytes: half from the start, half from the end, with the
  // count of the rest (what a report shows of a long stream). Under `keep` bytes: a clone.
  ByteBuffer head_and_tail(std::size_t keep) const;

  // Keeps the first `bound` bytes (0: no bound) of everything appended from now on and, of
  // what comes after those, the last tail_room() in a ring; what falls between is counted,
  // not kept. Set it before the first byte.
  void set_bound(std::size_t bound);
  std::size_t bound() const { return bound_; }
  // Where a bound is set: the most kept of what comes after it (a quarter of the bound, 64 KiB
  // at most).
  std::size_t tail_room() const { return tail_room_; }

  // Room for at least `at_least` more bytes after the data, growing the block geometrically;
  // commit() then says how many of them were written. Under a bound the room may be less
  // (never none), and once the bound is full it is scratch space whose bytes go to the ring.
  // Throws std::bad_alloc.
  std::span<char> prepare(std::size_t at_least);
  // A read's bytes: stamped with the time of the commit (see first_byte_at()).
  void commit(std::size_t written);
  // Bytes copied from elsewhere: not stamped.
  void append(std::string_view bytes);

  // When a commit brought the first byte and the latest one, on the steady clock, as the
  // reader saw them come; unset while none has. Copies and excerpts keep them.
  using TimePoint = std::chrono::steady_clock::time_point;
  std::optional<TimePoint> first_byte_at() const { return first_byte_at_; }
  std::optional<TimePoint> last_byte_at() const { return last_byte_at_; }
  // For bytes read by someone else and copied in: when that reader saw them come.
  void set_byte_times(std::optional<TimePoint> first, std::optional<TimePoint> last) {
    first_byte_at_ = first;
    last_byte_at_ = last;
  }

  // The first bytes appended: all of them unless more came than the bound keeps.
  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Whether more was appended than the bound; then tail() holds the last bytes and
  // left_out() counts those neither in view() nor in tail().
  bool passed_bound() const { return total_ > size_; }
  std::string tail() const;
  std::size_t left_out() const { return total_ - size_ - tail_size_; }
  // Every byte ever appended, kept or not.
  std::size_t total() const { return total_; }

  friend bool operator==(const ByteBuffer& buffer, std::string_view bytes) {
    return buffer.view() == bytes;
  }
  friend std::ostream& operator<<(std::ostream& out, const ByteBuffer& buffer) {
    return out << buffer.view();
  }

 private:
  std::size_t head_room() const { return bound_ == 0 ? SIZE_MAX : bound_; }
  void push_tail(const char* bytes, std::size_t count);
  void take(std::size_t written);  // commit() without the stamp

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t total_ = 0;
  std::size_t bound_ = 0;
  std::size_t tail_room_ = 0;
  // Once the bound is full: where prepare() lets bytes be written, and the ring.
  std::unique_ptr<char[]> scratch_;
  std::size_t scratch_size_ = 0;
  bool in_scratch_ = false;
  std::string tail_;
  std::size_t tail_start_ = 0;
  std::size_t tail_size_ = 0;
  std::optional<TimePoint> first_byte_at_;
  std::optional<TimePoint> last_byte_at_;
};

// "standard output passed 96 MiB, the most the suite keeps of one stream (--output-limit)":
// what a failure says of a stream that passed `bound`, in one wording wherever it is said.
std::string passed_bound_text(std::string_view stream, std::size_t bound);

}  // namespace nerb::platform
