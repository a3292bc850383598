// Captured bytes in one block that grows by reallocation: the allocator can move a large
// block's pages instead of copying them, so a flood of output costs what reading it costs.
#pragma once

#include <cstddef>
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

  // Room for at least `at_least` more bytes after the data, growing the block geometrically;
  // commit() then says how many of them were written. Throws std::bad_alloc.
  std::span<char> prepare(std::size_t at_least);
  void commit(std::size_t written) { size_ += written; }
  void append(std::string_view bytes);

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const ByteBuffer& buffer, std::string_view bytes) {
    return buffer.view() == bytes;
  }
  friend std::ostream& operator<<(std::ostream& out, const ByteBuffer& buffer) {
    return out << buffer.view();
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace nerb::platform
