/*
 * Moves a finished run's two byte streams into shared read-only buffers and decodes either one on
 * request into a text that records its run and stream. Each decoded text shares ownership of its
 * buffer, so it can outlive the result it came from.
 */
#include "frame/captured_result.h"

#include "platform/utf8_lossy.h"

namespace nerb::frame {
namespace {

// Room kept in front of a decoded copy, so that a message can put its lead-in there in place.
constexpr std::size_t kLeadInRoom = 256;

TextSource whole_stream(std::size_t run, StreamName stream, const CapturedBytes& bytes) {
  return TextSource{run, stream, 0, bytes->size()};
}

}  // namespace

DecodedText::DecodedText(CapturedBytes bytes, TextSource source)
    : bytes_(std::move(bytes)), source_(source) {
  const std::string_view raw = bytes_->view();
  if (platform::is_valid_utf8(raw)) return;
  owned_ = true;
  // An invalid byte can grow into a three-byte replacement character, so an eighth is added
  // besides the lead-in room: 800 raw bytes reserve 800 + 100 + 256 = 1156.
  decoded_.reserve(raw.size() + raw.size() / 8 + kLeadInRoom);
  platform::append_utf8_lossy(raw, decoded_);
}

DecodedText::DecodedText(std::string_view unsourced)
    : DecodedText(std::make_shared<const platform::ByteBuffer>(unsourced),
                  TextSource{0, StreamName::standard_output, 0, unsourced.size()}) {}

std::string DecodedText::take() && {
  if (owned_) {
    // Cleared so that view() falls back to the captured bytes instead of reading the moved-from
    // string.
    owned_ = false;
    return std::move(decoded_);
  }
  return std::string(view());
}

DecodedText CapturedResult::decoded_stdout() const {
  return DecodedText(stdout_bytes, whole_stream(run, StreamName::standard_output, stdout_bytes));
}

DecodedText CapturedResult::decoded_stderr() const {
  return DecodedText(stderr_bytes, whole_stream(run, StreamName::standard_error, stderr_bytes));
}

CapturedResult captured_result(std::int32_t exit_code, platform::ByteBuffer out,
                               platform::ByteBuffer err, std::size_t run) {
  return CapturedResult{exit_code, std::make_shared<const platform::ByteBuffer>(std::move(out)),
                        std::make_shared<const platform::ByteBuffer>(std::move(err)), run};
}

}  // namespace nerb::frame
