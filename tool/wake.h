// Waking a receiver that waits in `poll`: it listens on 127.0.0.1 and publishes the port in
// <perch>/wake.port; a sender that stored a message connects to that port. A wake-up carries
// no data and only makes the receiver rescan its inbox, so a stray connection does no harm.
#pragma once

#include <string>
#include <string_view>

#include "tool/platform.h"
#include "tool/store.h"

namespace nerb::tool {

// The receiver's side. Publishing happens before the receiver's first scan of the inbox, so
// a message stored after that scan always finds the port.
class WakeEndpoint {
 public:
  static WakeEndpoint publish(const Store& store, std::string_view id);
  WakeEndpoint(const WakeEndpoint&) = delete;
  WakeEndpoint& operator=(const WakeEndpoint&) = delete;
  // Takes wake.port away again when it still names this endpoint.
  ~WakeEndpoint();

  // Blocks until some process wakes this receiver.
  void wait() { listener_.wait(); }

 private:
  WakeEndpoint(platform::WakeListener listener, fs::path port_file, std::string content);
  platform::WakeListener listener_;
  fs::path port_file_;
  std::string content_;
};

// Wakes the receiver of perch `id` if one is listening; errors are ignored (a receiver that
// is not running finds the message when it next starts).
void wake_receiver(const Store& store, std::string_view id) noexcept;

}  // namespace nerb::tool
