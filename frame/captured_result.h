// What a run to completion of the tool yields, and its streams decoded as text that knows
// where it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_buffer.h"
#include "report/text_source.h"

namespace nerb::frame {

// Captured bytes, held once and shared by whoever reads them after the run.
using CapturedBytes = std::shared_ptr<const platform::ByteBuffer>;

// Where a judged text came from (report/text_source.h).
using report::StreamName;
using report::TextSource;

// A captured stream decoded as lossy UTF-8. Valid UTF-8 decodes to itself, so the text is then
// a view of the captured bytes; otherwise it holds its own decoded copy.
class DecodedText {
 public:
  DecodedText(CapturedBytes bytes, TextSource source);
  // A text that no run wrote, built by the suite itself.
  explicit DecodedText(std::string_view unsourced);

  std::string_view view() const { return owned_ ? std::string_view(decoded_) : bytes_->view(); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  // The captured bytes themselves, before decoding.
  std::string_view bytes() const { return bytes_->view(); }
  const TextSource& source() const { return source_; }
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
  TextSource source_;
  bool owned_ = false;
  std::string decoded_;  // only when the bytes are not valid UTF-8
};

struct CapturedResult {
  std::int32_t exit_code = -1;  // -1 when the platform reports none
  CapturedBytes stdout_bytes;   // never null
  CapturedBytes stderr_bytes;   // never null
  std::size_t run = 0;          // the run of the transcript that wrote them; 0: none recorded

  DecodedText decoded_stdout() const;
  DecodedText decoded_stderr() const;
};

// The result of a finished child, taking over its captured streams; `run` as in CapturedResult.
CapturedResult captured_result(std::int32_t exit_code, platform::ByteBuffer out,
                               platform::ByteBuffer err, std::size_t run = 0);

}  // namespace nerb::frame
