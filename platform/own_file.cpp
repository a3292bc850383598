// The stream and the whole-file read, written once over the per-platform descriptors.
#include "platform/own_file.h"

#include <cerrno>
#include <streambuf>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/own_file_native.h"
#include "platform/path_text.h"
#include "platform/throw_os.h"

namespace nerb::platform {
namespace {

// Buffers a stream's bytes and writes them to a descriptor, and reads a file whole. FileOut owns a
// Buffer and hands it to std::ostream; characters gather in its put area until overflow(), sync()
// or close() sends them through flush(). The first failure stays in error_, and every later flush
// then fails without writing.
std::string reason(int code) {
  return std::generic_category().message(code);
}

}  // namespace

class FileOut::Buffer : public std::streambuf {
 public:
  Buffer(const std::filesystem::path& path, FileWrite how)
      : fd_(native::open_own_file(path, true, how)), space_(64 * 1024) {
    // No setp() on this path, so the put area stays empty and the first character goes to
    // overflow(), which fails.
    if (fd_ < 0) {
      open_error_ = errno;
      error_ = reason(open_error_);
      return;
    }
    setp(space_.data(), space_.data() + space_.size());
  }
  ~Buffer() override { close(); }

  bool is_open() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  int open_error() const { return open_error_; }

  // A repeated call only reports the earlier outcome: fd_ is given up before the descriptor is
  // closed, so the destructor cannot close it twice.
  bool close() {
    if (fd_ < 0) return error_.empty();
    const bool flushed = flush();
    const int fd = std::exchange(fd_, -1);
    if (native::close_own_file(fd) != 0 && error_.empty()) error_ = reason(errno);
    setp(nullptr, nullptr);
    return flushed && error_.empty();
  }

 protected:
  // With 65536 bytes held, the next character lands here: flush() empties the space, and the
  // character becomes the first of the new batch.
  int_type overflow(int_type byte) override {
    if (!flush()) return traits_type::eof();
    if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
    *pptr() = traits_type::to_char_type(byte);
    pbump(1);
    return byte;
  }
  int sync() override { return flush() ? 0 : -1; }

 private:
  bool flush() {
    if (fd_ < 0 || !error_.empty()) return false;
    const char* at = pbase();
    while (at < pptr()) {
      // A write may take only part: of 100 bytes with 60 moved, the next round offers the last 40.
      const long moved = native::write_some(fd_, at, static_cast<std::size_t>(pptr() - at));
      if (moved <= 0) {
        error_ = reason(moved < 0 ? errno : EIO);
        return false;
      }
      at += moved;
    }
    setp(space_.data(), space_.data() + space_.size());
    return true;
  }

  int fd_;
  std::vector<char> space_;
  std::string error_;
  int open_error_ = 0;
};

FileOut::FileOut(const std::filesystem::path& path, FileWrite how)
    : std::ostream(nullptr), buffer_(std::make_unique<Buffer>(path, how)) {
  // rdbuf() clears the stream's state, so badbit must be set after it.
  rdbuf(buffer_.get());
  if (!buffer_->is_open()) setstate(std::ios::badbit);
}

FileOut::~FileOut() = default;

bool FileOut::close() {
  const bool closed = buffer_->close();
  if (!closed) setstate(std::ios::badbit);
  return closed;
}

const std::string& FileOut::error() const {
  return buffer_->error();
}

std::optional<Resource> FileOut::shortage() const {
  if (buffer_->open_error() == 0) return std::nullopt;
  return shortage_of(std::error_code(buffer_->open_error(), std::generic_category()));
}

std::string read_whole_file(const std::filesystem::path& path) {
  const int fd = native::open_own_file(path, false, FileWrite::replace);
  if (fd < 0) native::throw_acquire("cannot open " + path_to_utf8(path), errno);
  std::string bytes;
  char chunk[16384];
  for (;;) {
    const long moved = native::read_some(fd, chunk, sizeof chunk);
    if (moved < 0) {
      // Saved first, since closing may change errno.
      const int code = errno;
      native::close_own_file(fd);
      native::throw_os("cannot read " + path_to_utf8(path), code);
    }
    if (moved == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(moved));
  }
  native::close_own_file(fd);
  return bytes;
}

}  // namespace nerb::platform
