// What a run to completion of the tool yields, and its streams decoded as text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_buffer.h"

namespace nerb::frame {

// Captured bytes, held once and shared by whoever reads them after the run.
using CapturedBytes = std::shared_ptr<const platform::ByteBuffer>;

// A captured stream decoded as lossy UTF-8. Valid UTF-8 decodes to itself, so the text is then
// a view of the captured bytes; otherwise it holds its own decoded copy.
class DecodedText {
 public:
  explicit DecodedText(CapturedBytes bytes);

  std::string_view view() const { return owned_ ? std::string_view(decoded_) : bytes_->view(); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  // Whether the text is a decoded copy of its own rather than a view of the captured bytes.
  bool owns_copy() const { return owned_; }
  // The text as a string of its own, moving the decoded copy out where there is one.
  std::string take() &&;

  friend std::string operator+(std::string lead, const DecodedText& text) {
    lead += text.view();
    return lead;
  }

 private:
  CapturedBytes bytes_;
  bool owned_ = false;
  std::string decoded_;  // only when the bytes are not valid UTF-8
};

struct CapturedResult {
  std::int32_t exit_code = -1;  // -1 when the platform reports none
  CapturedBytes stdout_bytes;   // never null
  CapturedBytes stderr_bytes;   // never null

  DecodedText decoded_stdout() const { return DecodedText(stdout_bytes); }
  DecodedText decoded_stderr() const { return DecodedText(stderr_bytes); }
};

// The result of a finished child, taking over its captured streams.
CapturedResult captured_result(std::int32_t exit_code, platform::ByteBuffer out,
                               platform::ByteBuffer err);

}  // namespace nerb::frame
