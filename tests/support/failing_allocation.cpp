/*
 * Replaces the global operator new with one over malloc that counts down a budget kept per thread
 * and throws std::bad_alloc once it is used up.
 */
#include "tests/support/failing_allocation.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NERB_OWN_OPERATOR_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NERB_OWN_OPERATOR_NEW 0
#endif
#endif
#ifndef NERB_OWN_OPERATOR_NEW
#define NERB_OWN_OPERATOR_NEW 1
#endif

namespace {

// How many more allocations of this thread succeed; negative: all of them.
thread_local long g_allocations_left = -1;

}  // namespace

#if NERB_OWN_OPERATOR_NEW
void* operator new(std::size_t size) {
  // The zero stays, so later allocations fail too: after a count of 2, two succeed and the third
  // throws.
  if (g_allocations_left == 0) throw std::bad_alloc();
  if (g_allocations_left > 0) --g_allocations_left;
  // malloc(0) may return null, which would pass for exhaustion here.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
#endif

namespace nerb::test {

bool allocations_can_fail() {
  return NERB_OWN_OPERATOR_NEW != 0;
}

void fail_allocations_after(long count) {
  g_allocations_left = count;
}

void allow_all_allocations() {
  g_allocations_left = -1;
}

}  // namespace nerb::test
