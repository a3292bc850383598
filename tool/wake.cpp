#include "tool/wake.h"

#include <charconv>
#include <system_error>

#include "tool/files.h"

namespace nerb::tool {
namespace {

// Long enough for a busy machine, short enough that a stale port costs a sender little.
constexpr std::chrono::milliseconds kConnectTimeout{250};

}  // namespace

WakeEndpoint::WakeEndpoint(platform::WakeListener listener, fs::path port_file, std::string content)
    : listener_(std::move(listener)),
      port_file_(std::move(port_file)),
      content_(std::move(content)) {}

WakeEndpoint WakeEndpoint::publish(const Store& store, std::string_view id) {
  platform::WakeListener listener = platform::WakeListener::open();
  std::string content = std::to_string(listener.port()) + "\n";
  const fs::path port_file = store.wake_port_path(id);
  write_file_atomically(port_file, content);
  return WakeEndpoint(std::move(listener), port_file, std::move(content));
}

WakeEndpoint::~WakeEndpoint() {
  try {
    // Another receiver may have published its own port since; that one stays.
    if (platform::read_file(port_file_) == content_) {
      std::error_code ignored;
      fs::remove(port_file_, ignored);
    }
  } catch (...) {
  }
}

void wake_receiver(const Store& store, std::string_view id) noexcept {
  try {
    const auto content = platform::read_file(store.wake_port_path(id));
    if (!content) return;
    unsigned port = 0;
    const char* begin = content->data();
    const auto [end, error] = std::from_chars(begin, begin + content->size(), port);
    if (error != std::errc() || end == begin || port == 0 || port > 65535) return;
    platform::send_wake(static_cast<std::uint16_t>(port), kConnectTimeout);
  } catch (...) {
  }
}

}  // namespace nerb::tool
