// A walk of a folder that the program under test changes while it is walked: a folder
// swapped for a link to / between being looked at and being entered, or after it was
// entered, never leads the walk out of the tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_walk.h"
#include "platform/temp_dir.h"

namespace nerb::platform {
namespace {

namespace fs = std::filesystem;

// Puts a link to / where `folder` was, keeping the folder under another name.
void swap_for_link_to_root(const fs::path& folder) {
  fs::rename(folder, folder.string() + ".moved");
  fs::create_symlink("/", folder);
}

std::vector<std::string> rest_of(FolderWalk& walk) {
  std::vector<std::string> seen;
  WalkEntry entry;
  while (walk.next(entry)) seen.push_back(entry.relative);
  return seen;
}

TEST(FolderWalk, AFolderSwappedForALinkBeforeItIsEnteredIsNotEnteredNorCounted) {
  const TempDir dir = TempDir::create("nerb-walk-");
  fs::create_directory(dir.path() / "a");
  std::ofstream(dir.path() / "a" / "inside") << "x";
  std::ofstream(dir.path() / "b") << "b";
  FolderWalk walk(dir.path(), 100);
  ASSERT_TRUE(walk.root().error.empty());
  WalkEntry entry;
  ASSERT_TRUE(walk.next(entry));
  ASSERT_EQ(entry.relative, "a");
  ASSERT_EQ(entry.type, WalkType::folder);
  swap_for_link_to_root(dir.path() / "a");

  const FolderCount count = walk.count_inside(100);
  EXPECT_EQ(count.entries, 0u);
  EXPECT_FALSE(count.complete);
  const FolderOpened opened = walk.enter(100);
  EXPECT_FALSE(opened.error.empty());
  EXPECT_EQ(opened.names, 0u);
  // "a.moved" sorts after "a" and was not there when the root was read.
  EXPECT_EQ(rest_of(walk), std::vector<std::string>{"b"});
  EXPECT_FALSE(walk.lost());
}

TEST(FolderWalk, AFolderSwappedForALinkAfterItWasEnteredIsStillWalkedItself) {
  const TempDir dir = TempDir::create("nerb-walk-");
  fs::create_directories(dir.path() / "a" / "deeper");
  std::ofstream(dir.path() / "a" / "deeper" / "file") << "x";
  FolderWalk walk(dir.path(), 100);
  WalkEntry entry;
  ASSERT_TRUE(walk.next(entry));
  ASSERT_TRUE(walk.enter(100).error.empty());
  swap_for_link_to_root(dir.path() / "a");
  ASSERT_TRUE(walk.next(entry));
  ASSERT_EQ(entry.relative, "a/deeper");
  ASSERT_EQ(entry.type, WalkType::folder);
  ASSERT_TRUE(walk.enter(100).error.empty());
  EXPECT_EQ(rest_of(walk), std::vector<std::string>{"a/deeper/file"});
}

TEST(FolderWalk, AFileSwappedForALinkOrAFifoIsNotRead) {
  const TempDir dir = TempDir::create("nerb-walk-");
  std::ofstream(dir.path() / "link") << "x";
  std::ofstream(dir.path() / "pipe") << "x";
  FolderWalk walk(dir.path(), 100);
  WalkEntry entry;
  ASSERT_TRUE(walk.next(entry));
  ASSERT_EQ(entry.relative, "link");
  fs::remove(dir.path() / "link");
  fs::create_symlink("/etc/passwd", dir.path() / "link");
  EXPECT_EQ(walk.peek(4096).result, FilePeek::Result::not_regular);
  ASSERT_TRUE(walk.next(entry));
  ASSERT_EQ(entry.relative, "pipe");
  fs::remove(dir.path() / "pipe");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(walk.peek(4096).result, FilePeek::Result::not_regular);
}

TEST(FolderWalk, ReadsNoMoreNamesThanItsBudget) {
  const TempDir dir = TempDir::create("nerb-walk-");
  for (const char* name : {"1", "2", "3"}) std::ofstream(dir.path() / name) << name;
  const struct {
    std::size_t budget;
    std::size_t names;
    bool cut;
  } cases[] = {{0, 0, true}, {2, 2, true}, {3, 3, false}, {10, 3, false}};
  for (const auto& c : cases) {
    FolderWalk walk(dir.path(), c.budget);
    EXPECT_EQ(walk.root().names, c.names) << c.budget;
    EXPECT_EQ(walk.root().cut, c.cut) << c.budget;
    EXPECT_EQ(rest_of(walk).size(), c.names) << c.budget;
  }
}

// With no descriptor to spare, the walk says that the system's limit stood in its way, so
// that its caller can wait for one rather than blame what it walks. The soft limit is set to
// the descriptors open now and put back before anything is asserted.
TEST(FolderWalk, TellsAFolderItCouldNotOpenForWantOfADescriptorAsAShortage) {
  const TempDir dir = TempDir::create("nerb-walk-");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const int probe = ::open("/", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  ::close(probe);
  rlimit low = before;
  low.rlim_cur = static_cast<rlim_t>(probe);  // every descriptor from the lowest free one on
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::optional<Resource> shortage;
  std::string error;
  {
    FolderWalk walk(dir.path(), 100);
    shortage = walk.root().shortage;
    error = walk.root().error;
  }
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(shortage, Resource::descriptors) << error;

  // A plain error stays one: a folder that does not exist is no shortage.
  FolderWalk missing(dir.path() / "nothing", 100);
  EXPECT_FALSE(missing.root().error.empty());
  EXPECT_EQ(missing.root().shortage, std::nullopt);
}

}  // namespace
}  // namespace nerb::platform
