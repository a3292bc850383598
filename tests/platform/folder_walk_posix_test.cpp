// A walk of a folder that the program under test changes while it is walked: a folder
// swapped for a link to / between being looked at and being entered, or after it was
// entered, never leads the walk out of the tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace nerb::platform
