#include <malloc.h>
#include <pthread.h>

#include "platform/footprint.h"

namespace nerb::platform::native {

void limit_footprint() noexcept {
#ifdef __GLIBC__
  // A check's threads share an arena or two: they allocate little, and contend less for it
  // than the address space costs.
  ::mallopt(M_ARENA_MAX, 2);
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer keeps each thread's state in static TLS, which glibc carves out of
  // the thread's stack: a small default stack could not hold it, and no thread would start.
  return;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return;
#endif
#endif
  pthread_attr_t defaults;
  if (::pthread_getattr_default_np(&defaults) != 0) return;
  if (::pthread_attr_setstacksize(&defaults, kSmallThreadStack) == 0) {
    ::pthread_setattr_default_np(&defaults);
  }
  ::pthread_attr_destroy(&defaults);
#endif
}

}  // namespace nerb::platform::native
