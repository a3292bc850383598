// What a hostile program may leave in a folder the listing walks: links out of it, a FIFO
// nobody writes to, a socket. None is followed, opened for reading or allowed to block.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/file_peek.h"
#include "platform/temp_dir.h"
#include "report/folder_listing.h"
#include "report/folder_listing_text.h"
#include "tests/support/deep_tree_posix.h"

namespace nerb::report {
namespace {

namespace fs = std::filesystem;

// Matches the whole relative path, such as "a/inside", and gives null when no entry has it. The
// pointer reaches into the listing passed in, so that listing must outlive it.
const ListedEntry* find_entry(const FolderListing& listing, std::string_view path) {
  for (const ListedEntry& entry : listing.entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

TEST(FolderListingHostile, NamesLinksFifosAndSocketsWithoutFollowingOrOpeningThem) {
  const platform::TempDir dir = platform::TempDir::create("nerb-listing-");
  const fs::path root = dir.path();
  std::ofstream(root / "real.txt") << "real";
  fs::create_symlink("/etc", root / "to_etc");
  fs::create_symlink("/etc/passwd", root / "to_passwd");
  // A relative target: the entry is expected to carry the text stored in the link, "real.txt", and
  // not a path resolved against the root.
  fs::create_symlink("real.txt", root / "to_real");
  // The target does not exist, so this entry can only be named from the link itself.
  fs::create_symlink("nowhere", root / "dangling");
  // With no writer, a plain blocking open for reading would wait here for ever, so a listing that
  // opened the pipe would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (root / "sock").string();
  // Strictly less, because the copy below takes one byte more than the size, the terminating null,
  // and sun_path is a fixed array.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Binding is what makes the socket's file in the folder; closing the descriptor later does not
  // remove it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const FolderListing listing = list_folder(root, {});
  ::close(sock);
  std::vector<std::string> paths;
  for (const ListedEntry& entry : listing.entries) paths.push_back(entry.path);
  // Nothing under /etc: the link to a folder is not entered.
  EXPECT_EQ(paths, (std::vector<std::string>{"dangling", "pipe", "real.txt", "sock", "to_etc",
                                             "to_passwd", "to_real"}));
  const struct {
    std::string_view path;
    EntryKind kind;
    std::string_view target;
  } expected[] = {
      {"dangling", EntryKind::link, "nowhere"},
      {"pipe", EntryKind::fifo, ""},
      {"sock", EntryKind::socket, ""},
      {"to_etc", EntryKind::link, "/etc"},
      {"to_passwd", EntryKind::link, "/etc/passwd"},
      {"to_real", EntryKind::link, "real.txt"},
  };
  // The regular file is left out of this table, as it is the one entry whose content is expected.
  // For the others content must be absent, which is not the same as present and empty.
  for (const auto& e : expected) {
    const ListedEntry* entry = find_entry(listing, e.path);
    ASSERT_NE(entry, nullptr) << e.path;
    EXPECT_EQ(entry->kind, e.kind) << e.path;
    EXPECT_EQ(entry->link_target, e.target) << e.path;
    EXPECT_FALSE(entry->content.has_value()) << e.path;
  }
  EXPECT_EQ(find_entry(listing, "real.txt")->content, "real");
  const std::vector<std::string> lines = listing_lines(listing);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  to_etc  link -> /etc, not followed"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  pipe  FIFO, not opened"), lines.end());
}

// The name checked as a file may be something else by the time it is read.
TEST(FilePeek, ReadsOnlyASmallRegularFileAndNeverBlocksOnAFifo) {
  const platform::TempDir dir = platform::TempDir::create("nerb-peek-");
  const fs::path root = dir.path();
  std::ofstream(root / "small") << "0123456789";
  std::ofstream(root / "large") << std::string(5000, 'x');
  fs::create_symlink(root / "small", root / "link");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  fs::create_directory(root / "folder");
  using Result = platform::FilePeek::Result;
  // A file over the limit still reports its full size, 5000, but none of its bytes. The link
  // points to a file that would fit, so a peek that followed it would give ten bytes and not
  // not_regular.
  const struct {
    std::string name;
    Result result;
    std::uintmax_t size;
    std::string bytes;
  } cases[] = {
      {"small", Result::read, 10, "0123456789"}, {"large", Result::too_big, 5000, ""},
      {"link", Result::not_regular, 0, ""},      {"pipe", Result::not_regular, 0, ""},
      {"folder", Result::not_regular, 0, ""},    {"missing", Result::error, 0, ""},
  };
  for (const auto& c : cases) {
    const platform::FilePeek peek = platform::peek_regular_file(root / c.name, 4096);
    EXPECT_EQ(peek.result, c.result) << c.name;
    EXPECT_EQ(peek.size, c.size) << c.name;
    EXPECT_EQ(peek.bytes, c.bytes) << c.name;
  }
  // The limit is inclusive: ten bytes pass a limit of 10 and are too big for 9.
  EXPECT_EQ(platform::peek_regular_file(root / "small", 10).result, Result::read) << "at the limit";
  EXPECT_EQ(platform::peek_regular_file(root / "small", 9).result, Result::too_big);
}

// A tree deeper than a path can name: what is past the listed entries is still counted,
// every entry of it.
TEST(FolderListingHostile, CountsEveryEntryOfATreeDeeperThanAPathCanName) {
  const platform::TempDir dir = platform::TempDir::create("nerb-listing-");
  const std::size_t made = test::make_deep_chain(dir.path(), 2100, true);
  const FolderListing listing = list_folder(dir.path(), {});
  // Entries listed and entries only counted must add up to what was made, so the check holds
  // wherever the listing stops naming them.
  EXPECT_EQ(listing.entries.size() + listing.more, made);
  EXPECT_FALSE(listing.stopped_counting);
}

// A folder swapped back and forth with a link to / while the home is listed, as a hostile
// tool may do: no listing ever shows what / holds. Bounded in rounds and in time.
TEST(FolderListingHostile, AFolderSwappedForALinkToRootIsNeverListedThrough) {
  const platform::TempDir dir = platform::TempDir::create("nerb-listing-");
  const fs::path folder = dir.path() / "a";
  const fs::path moved = dir.path() / "a.real";
  fs::create_directory(folder);
  std::ofstream(folder / "inside") << "x";
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    // Taking the error code keeps the calls from throwing; an exception leaving the thread's
    // function would end the process.
    std::error_code ignored;
    while (!done.load()) {
      fs::rename(folder, moved, ignored);
      fs::create_symlink("/", folder, ignored);
      // Removes the link, not what it points to. It must go before the rename back, since a folder
      // cannot be renamed onto a link.
      fs::remove(folder, ignored);
      fs::rename(moved, folder, ignored);
    }
  });
  std::size_t outside = 0;
  std::size_t entered = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int round = 0; round < 60000 && std::chrono::steady_clock::now() < until; ++round) {
    // The temporary listing lives as long as the loop, because the range is a member of it; the
    // path view is good for one iteration.
    for (const ListedEntry& entry : list_folder(dir.path(), {}).entries) {
      const std::string_view path = entry.path;
      // Either name counts, since a listing may catch the folder before or after its rename. The
      // entries "a" and "a.real" themselves are skipped.
      const bool below = path.starts_with("a/") || path.starts_with("a.real/");
      if (!below) continue;
      // The folder holds one file, so another path below it, such as "a/etc", can only have come
      // through the link.
      if (path == "a/inside" || path == "a.real/inside") {
        ++entered;
      } else {
        ++outside;
      }
    }
  }
  // Set before the join, or the swapper would loop for ever. The join comes before the paths and
  // the flag it refers to go out of scope.
  done = true;
  swapper.join();
  EXPECT_EQ(outside, 0u) << "entries of / listed as the home's";
  // Without this the test could pass when each listing missed the folder, having proved nothing
  // about what is entered.
  EXPECT_GT(entered, 0u) << "the folder itself was never listed: the test showed nothing";
}

}  // namespace
}  // namespace nerb::report
