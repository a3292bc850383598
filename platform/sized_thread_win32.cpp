// Windows: a std::thread, whose stack is reserved at the size the executable names and
// committed only as it is used, so that an unused one costs address space alone.
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/sized_thread.h"

namespace nerb::platform {

struct SizedThread::Native {
  std::thread thread;
};

SizedThread::SizedThread() noexcept = default;

SizedThread::SizedThread(std::size_t, std::function<void()> body)
    : native_(std::make_unique<Native>()) {
  native_->thread = std::thread(std::move(body));
}

SizedThread::SizedThread(SizedThread&&) noexcept = default;

SizedThread& SizedThread::operator=(SizedThread&& other) noexcept {
  if (joinable()) std::terminate();
  native_ = std::move(other.native_);
  return *this;
}

SizedThread::~SizedThread() {
  if (joinable()) std::terminate();
}

bool SizedThread::joinable() const noexcept {
  return native_ != nullptr && native_->thread.joinable();
}

void SizedThread::join() {
  if (!native_) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
  native_->thread.join();
  native_.reset();
}

}  // namespace nerb::platform
