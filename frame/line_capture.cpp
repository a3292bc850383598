#include "frame/line_capture.h"

#include <algorithm>
#include <utility>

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

std::string_view strip_line_end(std::string_view line) {
  if (line.empty() || line.back() != '\n') return line;
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

LineFeed::LineFeed(std::shared_ptr<CaptureBuffer> buffer)
    : buffer_(std::move(buffer)), longest_(buffer_->bound()) {}

void LineFeed::line(std::string_view line) noexcept {
  // Validated with its line end: that is what the receiver wrote. After a line that fails,
  // the rest is still taken, only never kept.
  if (!capturing_) return;
  if (!platform::is_valid_utf8(line)) {
    capturing_ = false;
    return;
  }
  try {
    buffer_->append_line(strip_line_end(line));
  } catch (...) {
    capturing_ = false;  // a failed lock ends the capture; what was appended stays
  }
}

void LineFeed::take(std::string_view bytes) noexcept {
  try {
    // Each piece is read as it is handed over: its time is the stream's latest byte.
    if (!bytes.empty()) {
      const auto now = std::chrono::steady_clock::now();
      buffer_->note_read(now, now);
    }
    while (!bytes.empty()) {
      const std::size_t line_feed = bytes.find('\n');
      if (line_feed == std::string_view::npos) {
        partial_.append(bytes);
        // No line feed yet: whole pieces of the longest go now, the rest waits for more.
        if (longest_ != 0 && partial_.size() >= longest_) {
          std::size_t begin = 0;
          for (; partial_.size() - begin >= longest_; begin += longest_) {
            line(std::string_view(partial_).substr(begin, longest_));
          }
          partial_.erase(0, begin);
        }
        return;
      }
      const std::string_view through = bytes.substr(0, line_feed + 1);
      bytes.remove_prefix(line_feed + 1);
      if (partial_.empty()) {
        line(through);  // no copy for a line that came whole
      } else {
        partial_.append(through);
        line(partial_);
        partial_.clear();
      }
    }
  } catch (...) {
    capturing_ = false;  // no room for the line: the capture ends, what was appended stays
    partial_.clear();
  }
}

void LineFeed::end() noexcept {
  if (!partial_.empty()) line(partial_);
  partial_.clear();
  partial_.shrink_to_fit();
  try {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_changed_.notify_all();
  } catch (...) {
    // A waiter that cannot be told is one that could not lock either.
  }
}

void LineFeed::wait_for_end() const noexcept {
  try {
    std::unique_lock lock(mutex_);
    ended_changed_.wait(lock, [this] { return ended_; });
  } catch (...) {
    // Not waited for: the output is taken as far as it came.
  }
}

}  // namespace nerb::frame
