/*
 * Runs a callable on a pthread, asking for a stack of the given size. The constructor passes the
 * body to run_body through the heap; native_ is set only once the thread exists and emptied by a
 * move or a successful join(), so non-null means still to be joined.
 */
#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/sized_thread.h"

namespace nerb::platform {

struct SizedThread::Native {
  pthread_t id{};
};

namespace {

// Takes ownership of the heap copy, so the body is destroyed on the new thread.
void* run_body(void* given) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(given));
  try {
    (*body)();
  } catch (...) {
    std::terminate();  // as an exception leaving a std::thread's body does
  }
  return nullptr;
}

}  // namespace

SizedThread::SizedThread() noexcept = default;

SizedThread::SizedThread(std::size_t stack_bytes, std::function<void()> body) {
  auto given = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) {
    throw std::system_error(error, std::generic_category(), "could not start a thread");
  }
  ::pthread_attr_setstacksize(&attributes,
                              std::max(stack_bytes, static_cast<std::size_t>(PTHREAD_STACK_MIN)));
  // Allocated before the start: failing afterwards would leave a running thread that nothing could
  // join.
  auto native = std::make_unique<Native>();
  const int error = ::pthread_create(&native->id, &attributes, run_body, given.get());
  ::pthread_attr_destroy(&attributes);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "could not start a thread");
  }
  // The body may already be freed here; release() only forgets the pointer.
  given.release();  // the thread owns it now
  native_ = std::move(native);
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

// Stays true after the body has returned, until join().
bool SizedThread::joinable() const noexcept {
  return native_ != nullptr;
}

void SizedThread::join() {
  if (!native_) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
  // A failed join keeps native_, so the destructor would still terminate.
  if (const int error = ::pthread_join(native_->id, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "could not join a thread");
  }
  native_.reset();
}

}  // namespace nerb::platform
