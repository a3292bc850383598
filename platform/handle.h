// An owned operating-system handle. Internal to the platform layer.
#pragma once

#include <cstdint>
#include <utility>

namespace nerb::platform::native {

// A file descriptor on POSIX, a HANDLE on Windows, carried as an integer so that this
// header needs no platform header. Closed when it goes.
class Handle {
 public:
  static constexpr std::intptr_t kNone = -1;
  Handle() = default;
  explicit Handle(std::intptr_t raw) : raw_(raw) {}
  Handle(Handle&& other) noexcept : raw_(std::exchange(other.raw_, kNone)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      raw_ = std::exchange(other.raw_, kNone);
    }
    return *this;
  }
  ~Handle() { reset(); }
  std::intptr_t get() const { return raw_; }
  bool valid() const { return raw_ != kNone; }
  void reset() noexcept;

 private:
  std::intptr_t raw_ = kNone;
};

}  // namespace nerb::platform::native
