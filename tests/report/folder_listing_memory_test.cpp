// The sandbox listing when memory runs out at any allocation of its own: it throws
// std::bad_alloc, which its callers (the home's destructor) take, and never ends the process
// from inside a call that may not throw.
#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <string>

#include "platform/temp_dir.h"
#include "report/folder_listing.h"
#include "tests/support/failing_allocation.h"

namespace nerb::report {
namespace {

TEST(FolderListingOutOfMemory, ThrowsWhereverMemoryRunsOut) {
  if (!test::allocations_can_fail()) GTEST_SKIP() << "the sanitizers own operator new";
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
    test::fail_allocations_after(allowed);
    try {
      const FolderListing listing = list_folder(dir.path(), {});
      test::allow_all_allocations();
      listed = true;
      EXPECT_EQ(listing.entries.size(), 41u);  // 20 files, a folder and its 20
    } catch (const std::bad_alloc&) {
      test::allow_all_allocations();
      ++failures;
    }
  }
  EXPECT_TRUE(listed);
  EXPECT_GT(failures, 40);  // the listing did allocate at every step tried
}

}  // namespace
}  // namespace nerb::report
