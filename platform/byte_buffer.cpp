/*
 * Stores a byte stream in three places: a malloc'd block for its head, a scratch block for reads
 * made once the head is full, and a ring that takes the end of those reads. Writing is a two-step
 * exchange: prepare() picks the destination and records it in `in_scratch_`, and commit() or
 * append() hands the count to take(), which trusts that flag. Nothing else may touch the buffer
 * between the two steps. `total_` counts bytes wherever they went, and the bound and left-out
 * figures are derived from it.
 */
#include "platform/byte_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace nerb::platform {
namespace {

// The most a ring keeps of the last bytes: enough for the end of a message or a trace.
constexpr std::size_t kMostTailRoom = 64 * 1024;

}  // namespace

// The source is left with a null block, so its destructor frees nothing. It also loses its bound
// and must be given one again before reuse.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      total_(std::exchange(other.total_, 0)),
      bound_(std::exchange(other.bound_, 0)),
      tail_room_(std::exchange(other.tail_room_, 0)),
      scratch_(std::move(other.scratch_)),
      scratch_size_(std::exchange(other.scratch_size_, 0)),
      in_scratch_(std::exchange(other.in_scratch_, false)),
      tail_(std::move(other.tail_)),
      tail_start_(std::exchange(other.tail_start_, 0)),
      tail_size_(std::exchange(other.tail_size_, 0)),
      first_byte_at_(std::exchange(other.first_byte_at_, std::nullopt)),
      last_byte_at_(std::exchange(other.last_byte_at_, std::nullopt)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  // Without this test a self-move would free the block and then put the dangling pointer back.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    total_ = std::exchange(other.total_, 0);
    bound_ = std::exchange(other.bound_, 0);
    tail_room_ = std::exchange(other.tail_room_, 0);
    scratch_ = std::move(other.scratch_);
    scratch_size_ = std::exchange(other.scratch_size_, 0);
    in_scratch_ = std::exchange(other.in_scratch_, false);
    tail_ = std::move(other.tail_);
    tail_start_ = std::exchange(other.tail_start_, 0);
    tail_size_ = std::exchange(other.tail_size_, 0);
    first_byte_at_ = std::exchange(other.first_byte_at_, std::nullopt);
    last_byte_at_ = std::exchange(other.last_byte_at_, std::nullopt);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() {
  std::free(data_);
}

// The bound goes in before the bytes and `total_` after them, because append() counts only the
// kept head. Scratch is not copied; prepare() makes it when needed.
ByteBuffer ByteBuffer::clone() const {
  ByteBuffer copy;
  copy.bound_ = bound_;
  copy.tail_room_ = tail_room_;
  copy.append(view());
  copy.total_ = total_;
  copy.tail_ = tail_;
  copy.tail_start_ = tail_start_;
  copy.tail_size_ = tail_size_;
  copy.set_byte_times(first_byte_at_, last_byte_at_);
  return copy;
}

// With 1000 bytes, no bound and `keep` 100, the result holds the first 50 and the last 50, and
// left_out() gives 900. If the bound was passed, the end can only come from the ring, so it may be
// shorter than half.
ByteBuffer ByteBuffer::head_and_tail(std::size_t keep) const {
  if (total_ <= keep) return clone();
  const std::string_view head = view().substr(0, std::min(size_, keep / 2));
  // Only the last bytes are copied, never the whole capture.
  std::string tail = passed_bound() ? this->tail() : std::string(view().substr(size_ - keep / 2));
  if (tail.size() > keep / 2) tail.erase(0, tail.size() - keep / 2);
  ByteBuffer kept;
  // Set directly, since set_bound() would size the ring from the head rather than from the tail.
  kept.bound_ = head.size();
  kept.tail_room_ = tail.size();
  kept.append(head);
  kept.push_tail(tail.data(), tail.size());  // the ring is exactly the tail's size
  kept.total_ = total_;
  kept.set_byte_times(first_byte_at_, last_byte_at_);
  return kept;
}

// A bound of 100 gives a ring of 25 bytes; one below 4 gives none, and later bytes are only
// counted.
void ByteBuffer::set_bound(std::size_t bound) {
  bound_ = bound;
  tail_room_ = std::min(bound / 4, kMostTailRoom);
}

std::span<char> ByteBuffer::prepare(std::size_t at_least) {
  at_least = std::max<std::size_t>(at_least, 1);
  const std::size_t head = head_room();
  in_scratch_ = size_ >= head;
  if (in_scratch_) {
    if (scratch_size_ < at_least) {
      scratch_ = std::make_unique<char[]>(at_least);
      scratch_size_ = at_least;
    }
    return {scratch_.get(), scratch_size_};
  }
  // A block already at the bound is not grown: with bound 100 and 90 bytes held, a request for 50
  // gets 10.
  if (capacity_ - size_ < at_least && capacity_ < head) {
    // Doubling keeps the number of moves logarithmic; pages never written stay unused.
    const std::size_t wanted = std::min(std::max(size_ + at_least, capacity_ * 2), head);
    void* grown = std::realloc(data_, wanted);
    // On failure realloc leaves the old block alone, and `data_` still owns it.
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
  }
  return {data_ + size_, capacity_ - size_};
}

void ByteBuffer::commit(std::size_t written) {
  // An empty read, as at the end of a stream, must not move the times.
  if (written > 0) {
    // One clock reading a read, next to the read's own system call.
    last_byte_at_ = std::chrono::steady_clock::now();
    if (!first_byte_at_) first_byte_at_ = last_byte_at_;
  }
  take(written);
}

void ByteBuffer::take(std::size_t written) {
  total_ += written;
  if (in_scratch_) {
    push_tail(scratch_.get(), written);
  } else {
    size_ += written;
  }
}

// Loops because one piece may straddle the bound: with 8 of 10 bytes used, appending 5 puts 2 in
// the block and 3 through scratch. `bytes` must not point into this buffer, whose block may move.
void ByteBuffer::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::span<char> room = prepare(bytes.size());
    const std::size_t count = std::min(room.size(), bytes.size());
    std::memcpy(room.data(), bytes.data(), count);
    take(count);
    bytes.remove_prefix(count);
  }
}

void ByteBuffer::push_tail(const char* bytes, std::size_t count) {
  const std::size_t room = tail_room();
  if (room == 0) return;
  if (tail_.size() != room) tail_.assign(room, '\0');
  // Only the last `room` bytes can survive, and the wrapping copy below relies on `count` being
  // smaller than the ring.
  if (count >= room) {
    std::memcpy(tail_.data(), bytes + count - room, room);
    tail_start_ = 0;
    tail_size_ = room;
    return;
  }
  const std::size_t at = (tail_start_ + tail_size_) % room;
  const std::size_t first = std::min(count, room - at);
  std::memcpy(tail_.data() + at, bytes, first);
  std::memcpy(tail_.data(), bytes + first, count - first);
  // The oldest bytes were overwritten, so the start moves past them: room 8, start 0, size 6 and 5
  // new bytes give start 3, size 8.
  if (tail_size_ + count > room) {
    tail_start_ = (tail_start_ + tail_size_ + count - room) % room;
    tail_size_ = room;
  } else {
    tail_size_ += count;
  }
}

std::string ByteBuffer::tail() const {
  std::string ordered;
  ordered.reserve(tail_size_);
  // The part up to the ring's physical end is older than the part wrapped to its front.
  const std::size_t first = std::min(tail_size_, tail_.size() - tail_start_);
  ordered.append(tail_, tail_start_, first);
  ordered.append(tail_, 0, tail_size_ - first);
  return ordered;
}

std::string passed_bound_text(std::string_view stream, std::size_t bound) {
  constexpr std::size_t kMiB = 1024 * 1024;
  std::string text(stream);
  text += " passed ";
  // Only whole MiB are shortened, so the figure is never rounded.
  if (bound >= kMiB && bound % kMiB == 0) {
    text += std::to_string(bound / kMiB) + " MiB";
  } else {
    text += std::to_string(bound) + (bound == 1 ? " byte" : " bytes");
  }
  return text + ", the most the suite keeps of one stream (--output-limit)";
}

}  // namespace nerb::platform
