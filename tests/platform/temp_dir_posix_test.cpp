// Removing a tree that a tool left in a state its owner cannot simply delete: folders without
// permissions, and links out of the tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/process.h"
#include "platform/temp_dir.h"
#include "tests/support/deep_tree_posix.h"
#include "tests/support/test_child_launch.h"

namespace nerb::platform {
namespace {

namespace fs = std::filesystem;

// An unprivileged user to remove the tree as when the test runs as root, for whom
// permissions would not stand in the way.
constexpr uid_t kNobody = 65534;

void write(const fs::path& path, const char* text) {
  std::ofstream(path) << text;
}

// Hands `root` and everything under it (never what a link points to) to `user`.
void give_to(const fs::path& root, uid_t user) {
  ASSERT_EQ(::lchown(root.c_str(), user, user), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
  }
}

// remove_tree(root) as a user whose permissions count: in a fresh process that gives up root
// (tests/platform/remove_tree_as.cpp), or in this process when it is not root.
// The tree's parent, which the removal needs to write, goes to that user too.
bool remove_as_owner(const fs::path& root) {
  if (::geteuid() != 0) return remove_tree(root);
  give_to(root.parent_path(), kNobody);
  const ProcessSpec spec{
      NERB_REMOVE_TREE_AS_PATH, {std::to_string(kNobody), root.string()}, {}, {}};
  // Owned by its handle, so its status is its own: a child that cannot be waited for throws.
  const ProcessOutput result = run_to_completion(spec, std::nullopt, nullptr);
  EXPECT_NE(result.status.code, 2) << "could not give up root: " << result.err.view();
  EXPECT_EQ(result.status.signal, 0) << result.status.describe();
  return result.status.success();
}

struct TreeCase {
  const char* name;
  // Builds the tree in `root`; `outside` is a folder beside it that must survive unchanged.
  std::function<void(const fs::path& root, const fs::path& outside)> build;
};

void PrintTo(const TreeCase& c, std::ostream* out) {
  *out << c.name;
}

const TreeCase kTrees[] = {
    {"empty_folder_without_permissions",
     [](const fs::path& root, const fs::path&) {
       fs::create_directories(root / "a" / "locked");
       fs::permissions(root / "a" / "locked", fs::perms::none);
     }},
    {"read_only_folder_with_files",
     [](const fs::path& root, const fs::path&) {
       fs::create_directories(root / "ro" / "sub");
       write(root / "ro" / "f", "x");
       write(root / "ro" / "sub" / "g", "y");
       fs::permissions(root / "ro" / "sub", fs::perms::owner_read | fs::perms::owner_exec);
       fs::permissions(root / "ro", fs::perms::owner_read | fs::perms::owner_exec);
     }},
    {"locked_folder_inside_locked_folder",
     [](const fs::path& root, const fs::path&) {
       fs::create_directories(root / "outer" / "inner");
       write(root / "outer" / "inner" / "f", "x");
       fs::permissions(root / "outer" / "inner", fs::perms::none);
       fs::permissions(root / "outer", fs::perms::none);
     }},
    {"the_tree_itself_without_permissions",
     [](const fs::path& root, const fs::path&) {
       write(root / "f", "x");
       fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
     }},
    {"links_out_of_the_tree",
     [](const fs::path& root, const fs::path& outside) {
       fs::create_directory_symlink(outside, root / "dir_link");
       fs::create_symlink(outside / "keep", root / "file_link");
       fs::create_directories(root / "ro");
       fs::create_directory_symlink(outside, root / "ro" / "inner_link");
       fs::permissions(root / "ro", fs::perms::owner_read | fs::perms::owner_exec);
     }},
    {"locked_folders_deeper_than_the_descriptors_kept_open",
     [](const fs::path& root, const fs::path& outside) {
       fs::path level = root;
       for (int depth = 0; depth < 40; ++depth) {
         level /= "d";
         fs::create_directories(level);
         write(level / "f", "x");
         fs::create_directory_symlink(outside, level / "out");
       }
       for (; level != root; level = level.parent_path()) {
         fs::permissions(level, fs::perms::owner_read | fs::perms::owner_exec);
       }
     }},
};

class RemoveTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(RemoveTree, LeavesNothingAndNeverReachesOutside) {
  const TempDir base = TempDir::create("nerb-remove-tree-");
  const fs::path root = base.path() / "tree";
  const fs::path outside = base.path() / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  write(outside / "keep", "keep");
  // A locked folder outside: giving permissions back must never reach it through a link.
  fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_exec);
  GetParam().build(root, outside);

  EXPECT_TRUE(remove_as_owner(root));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_exec);
  std::ifstream kept(outside / "keep");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "keep");
  fs::permissions(outside, fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Trees, RemoveTree, ::testing::ValuesIn(kTrees),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoveTree, ALinkGivenAsTheTreeIsRemovedAsItself) {
  const TempDir base = TempDir::create("nerb-remove-tree-");
  fs::create_directories(base.path() / "target");
  write(base.path() / "target" / "keep", "keep");
  fs::create_directory_symlink(base.path() / "target", base.path() / "link");
  EXPECT_TRUE(remove_tree(base.path() / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(base.path() / "link")));
  EXPECT_TRUE(fs::exists(base.path() / "target" / "keep"));
  EXPECT_TRUE(remove_tree(base.path() / "gone"));  // nothing there: nothing left
}

// A tool that nests folders without end (a recursive copy gone wrong): removal holds a
// bounded number of descriptors and no stack per level, whatever the depth.
TEST(RemoveTree, RemovesAnyDepthWithFewDescriptorsAndASmallStack) {
  const TempDir base = TempDir::create("nerb-remove-tree-");
  const fs::path root = base.path() / "tree";
  fs::create_directories(root);
  test::make_deep_chain(root, 3000, true);
  bool removed = false;
  test::run_confined(256 * 1024, 32, [&] { removed = remove_tree(root); });
  EXPECT_TRUE(removed);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
}

// Something mounted inside the tree (a tool running as root may do it) is never entered:
// what it shows stays, and so does the folder it is mounted on.
TEST(RemoveTree, NeverEntersAMountInsideTheTree) {
  struct Mount {
    const char* name;
    const char* command;  // %1: the source folder, %2: the mount point
  };
  const Mount mounts[] = {
    {"file system of its own", "mount -t tmpfs nerb-test \"$2\" && echo kept > \"$2/kept\""},
#if !NERB_PORTABLE_POSIX
    // Same file system, same device: only the mount tells it apart.
    {"bind mount", "mount --bind \"$1\" \"$2\""},
#endif
  };
  for (const Mount& mount : mounts) {
    SCOPED_TRACE(mount.name);
    const TempDir base = TempDir::create("nerb-remove-tree-");
    fs::create_directories(base.path() / "outside");
    write(base.path() / "outside" / "kept", "kept");
    fs::create_directories(base.path() / "tree" / "inner");
    const fs::path point = base.path() / "tree" / "inner";
    const std::string command = std::string("sh -c '") + mount.command + "' sh \"" +
                                (base.path() / "outside").string() + "\" \"" + point.string() +
                                "\" 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot mount here (needs root)";
    EXPECT_FALSE(remove_tree(base.path() / "tree"));
    EXPECT_TRUE(fs::exists(point / "kept"));
    EXPECT_TRUE(fs::exists(base.path() / "outside" / "kept"));
    EXPECT_EQ(std::system(("umount \"" + point.string() + "\"").c_str()), 0);
    EXPECT_TRUE(remove_tree(base.path() / "tree"));
  }
}

}  // namespace
}  // namespace nerb::platform
