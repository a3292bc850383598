// A thread with a stack of the size its work needs, where the platform lets it be chosen
// (POSIX: pthread_attr_setstacksize); elsewhere the platform's own size. Threads made
// without one get the small default that the process sets at its start (footprint.h).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace nerb::platform {

class SizedThread {
 public:
  SizedThread() noexcept;
  // Runs `body` on a new thread whose stack holds `stack_bytes` (rounded up to what the
  // system allows). Throws std::system_error, as std::thread does, when none can be made.
  SizedThread(std::size_t stack_bytes, std::function<void()> body);
  SizedThread(SizedThread&&) noexcept;
  SizedThread& operator=(SizedThread&&) noexcept;
  SizedThread(const SizedThread&) = delete;
  SizedThread& operator=(const SizedThread&) = delete;
  ~SizedThread();  // a thread still joinable then ends the process, as std::thread does

  bool joinable() const noexcept;
  void join();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace nerb::platform
