#include "frame/line_capture.h"

#include <algorithm>
#include <span>
#include <system_error>
#include <utility>

#include "platform/background_threads.h"
#include "platform/utf8_lossy.h"

namespace nerb::frame {

void CaptureBuffer::append_line(std::string_view line) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (passed_ || (bound_ != 0 && line.size() >= bound_ - text_.size())) {
    passed_ = true;
    left_out_ += line.size() + 1;
    return;
  }
  text_.append(line);
  text_.push_back('\n');
  if (watched_size_ && !grew_at_ && text_.size() > *watched_size_) {
    grew_at_ = std::chrono::steady_clock::now();
  }
}

void CaptureBuffer::watch_growth_past(std::size_t size) {
  const std::lock_guard<std::mutex> lock(mutex_);
  watched_size_ = size;
  grew_at_.reset();
  if (text_.size() > size) grew_at_ = std::chrono::steady_clock::now();
}

void CaptureBuffer::note_read(std::optional<std::chrono::steady_clock::time_point> first,
                              std::optional<std::chrono::steady_clock::time_point> last) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!first_read_at_) first_read_at_ = first;
  if (last) last_read_at_ = last;
}

platform::ByteBuffer CaptureBuffer::snapshot_bytes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  platform::ByteBuffer bytes(text_);
  bytes.set_byte_times(first_read_at_, last_read_at_);
  return bytes;
}

std::optional<std::chrono::steady_clock::time_point> CaptureBuffer::grew_at() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return grew_at_;
}

bool CaptureBuffer::passed_bound() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return passed_;
}

std::size_t CaptureBuffer::left_out() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return left_out_;
}

std::size_t CaptureBuffer::size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return text_.size();
}

std::string CaptureBuffer::snapshot() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

LineReader::LineReader(platform::ReadPipe pipe, std::size_t longest)
    : pipe_(std::move(pipe)), longest_(longest), buffer_(kBufferSize) {}

std::optional<std::string> LineReader::next_line() {
  std::string line;
  for (;;) {
    if (begin_ == end_) {
      if (at_end_) break;
      const std::size_t got = pipe_.read_some(std::span<char>(buffer_));
      if (got == 0) {
        at_end_ = true;
        break;
      }
      last_read_at_ = std::chrono::steady_clock::now();
      if (!first_read_at_) first_read_at_ = last_read_at_;
      begin_ = 0;
      end_ = got;
    }
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(begin_);
    const auto last = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto line_feed = std::find(first, last, '\n');
    if (line_feed != last) {
      line.append(first, line_feed + 1);
      begin_ += static_cast<std::size_t>(line_feed + 1 - first);
      return line;
    }
    line.append(first, last);
    begin_ = end_;
    if (longest_ != 0 && line.size() >= longest_) return line;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

std::string_view strip_line_end(std::string_view line) {
  if (line.empty() || line.back() != '\n') return line;
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void capture_lines(platform::ReadPipe pipe, CaptureBuffer& buffer) noexcept {
  try {
    // A line longer than the bound could never be kept: it is read in pieces, not held.
    LineReader reader(std::move(pipe), buffer.bound());
    bool capturing = true;
    while (std::optional<std::string> line = reader.next_line()) {
      // Validated with its line end: that is what the receiver wrote. After a line that
      // fails, the rest is still read, only never kept, so the receiver cannot block on a
      // full pipe.
      if (capturing && !platform::is_valid_utf8(*line)) capturing = false;
      buffer.note_read(reader.first_read_at(), reader.last_read_at());
      if (capturing) buffer.append_line(strip_line_end(*line));
    }
  } catch (...) {
    // A failed read or lock ends the capture; what was appended stays.
  }
}

OutputReader::OutputReader(platform::ReadPipe pipe, std::shared_ptr<CaptureBuffer> buffer)
    : thread_([pipe = std::move(pipe), buffer = std::move(buffer),
               mark = platform::BackgroundMark()]() mutable {
        capture_lines(std::move(pipe), *buffer);
        buffer.reset();
      }) {}

OutputReader::~OutputReader() {
  // Destroying a joinable std::thread would end the process.
  if (thread_.joinable()) thread_.detach();
}

void OutputReader::join() noexcept {
  if (!thread_.joinable()) return;
  try {
    thread_.join();
  } catch (const std::system_error&) {
    // The reader's outcome is not judged.
  }
}

}  // namespace nerb::frame
