// The sandbox listing when memory runs out at any allocation of its own: it throws
// std::bad_alloc, which its callers (the home's destructor) take, and never ends the process
// from inside a call that may not throw. Every allocation of this program goes through the
// counting operator new below, which fails from a chosen one on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "platform/temp_dir.h"
#include "report/folder_listing.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NERB_OWN_OPERATOR_NEW 0  // the sanitizers' allocator stays in place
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
  if (g_allocations_left == 0) throw std::bad_alloc();
  if (g_allocations_left > 0) --g_allocations_left;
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

namespace nerb::report {
namespace {

TEST(FolderListingOutOfMemory, ThrowsWhereverMemoryRunsOut) {
  if (!NERB_OWN_OPERATOR_NEW) GTEST_SKIP() << "the sanitizers own operator new";
  const platform::TempDir dir = platform::TempDir::create("listing-memory-");
  std::filesystem::create_directory(dir.path() / "inner");
  for (int i = 0; i < 20; ++i) {
    const std::string name = "a-file-with-a-name-longer-than-a-short-string-" + std::to_string(i);
    std::ofstream(dir.path() / name) << "text " << i << '\n';
    std::ofstream(dir.path() / "inner" / name) << "inner " << i << '\n';
  }
  bool listed = false;
  long failures = 0;
  // Each run lets one more allocation through, until the listing needs no more.
  for (long allowed = 0; allowed < 100000 && !listed; ++allowed) {
    g_allocations_left = allowed;
    try {
      const FolderListing listing = list_folder(dir.path(), {});
      g_allocations_left = -1;
      listed = true;
      EXPECT_EQ(listing.entries.size(), 41u);  // 20 files, a folder and its 20
    } catch (const std::bad_alloc&) {
      g_allocations_left = -1;
      ++failures;
    }
  }
  EXPECT_TRUE(listed);
  EXPECT_GT(failures, 40);  // the listing did allocate at every step tried
}

}  // namespace
}  // namespace nerb::report
