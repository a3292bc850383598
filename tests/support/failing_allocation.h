// For a test program of its own: linked in, every allocation of the program goes through an
// operator new that fails on demand, so that a test can run out of memory at each step of
// what it tests in turn. Under the sanitizers their own allocator stays, and nothing fails.
#pragma once

namespace nerb::test {

// Whether allocations can be made to fail in this build.
bool allocations_can_fail();
// On the calling thread, `count` more allocations succeed and every one after fails with
// std::bad_alloc, until allow_all_allocations().
void fail_allocations_after(long count);
void allow_all_allocations();

}  // namespace nerb::test
