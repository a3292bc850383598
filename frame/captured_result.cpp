#include "frame/captured_result.h"

#include "platform/utf8_lossy.h"

namespace nerb::frame {
namespace {

// Room kept in front of a decoded copy, so that a message can put its lead-in there in place.
constexpr std::size_t kLeadInRoom = 256;

}  // namespace

DecodedText::DecodedText(CapturedBytes bytes) : bytes_(std::move(bytes)) {
  const std::string_view raw = bytes_->view();
  if (platform::is_valid_utf8(raw)) return;
  owned_ = true;
  decoded_.reserve(raw.size() + raw.size() / 8 + kLeadInRoom);
  platform::append_utf8_lossy(raw, decoded_);
}

std::string DecodedText::take() && {
  if (owned_) {
    owned_ = false;
    return std::move(decoded_);
  }
  return std::string(view());
}

CapturedResult captured_result(std::int32_t exit_code, platform::ByteBuffer out,
                               platform::ByteBuffer err) {
  return CapturedResult{exit_code, std::make_shared<const platform::ByteBuffer>(std::move(out)),
                        std::make_shared<const platform::ByteBuffer>(std::move(err))};
}

}  // namespace nerb::frame
