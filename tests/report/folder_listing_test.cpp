/*
 * Checks the folder listing in two halves: `list_folder` walks real temporary folders and yields
 * entries, and `listing_lines` turns a listing into report text. The helpers write files, some of
 * them recorded as fixtures, so that the listing can tell what the check wrote from what the tool
 * wrote or changed. Fixtures must be recorded before a file is overwritten, since the record holds
 * the size and hash of the first content. The limits are tried one at a time against a folder of
 * known size, and the text is checked mostly on a listing built by hand.
 */
#include "report/folder_listing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "platform/temp_dir.h"
#include "report/folder_listing_text.h"

namespace nerb::report {
namespace {

// "f10": built by appending, which g++ 12's optimiser does not mistake for an overlapping copy.
std::string numbered(std::string_view prefix, int number) {
  std::string name(prefix);
  name += std::to_string(number);
  return name;
}

namespace fs = std::filesystem;

// Makes missing parent folders first, so tests can name nested files directly. Binary mode and the
// explicit length put the bytes on disk unchanged, including NULs and line ends.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Records the path, that it is not a folder, and the size and hash of what was just written. A
// later `write` to the same path leaves the record as it was, which is how a test plays the tool
// changing a fixture.
FixtureWrite fixture_file(const fs::path& path, std::string_view bytes) {
  write(path, bytes);
  return FixtureWrite{path, false, bytes.size(), std::hash<std::string_view>{}(bytes)};
}

// Keeps the order of the listing, so comparing the result checks the sorting as well as the names.
std::vector<std::string> paths_of(const FolderListing& listing) {
  std::vector<std::string> paths;
  for (const ListedEntry& entry : listing.entries) paths.push_back(entry.path);
  return paths;
}

// Throws for a missing path, so the test fails with the name instead of reading through a null
// pointer. The reference points into `listing`, which must outlive it.
const ListedEntry& entry_at(const FolderListing& listing, std::string_view path) {
  for (const ListedEntry& entry : listing.entries) {
    if (entry.path == path) return entry;
  }
  throw std::runtime_error("not listed: " + std::string(path));
}

TEST(FolderListing, ListsDepthFirstInNameOrderWithSizesAndTheToolsTextFiles) {
  const platform::TempDir dir = platform::TempDir::create("nerb-listing-");
  write(dir.path() / "b.txt", "bee\n");
  write(dir.path() / "a" / "z.json", R"({"nerb_id":"testid"})");
  write(dir.path() / "a" / "inner" / "empty", "");
  // The length is given because the text begins with a NUL; taken as a C string it would be empty.
  write(dir.path() / "binary", std::string("\x00\x01\x02", 3));
  // 0xE9 starts a three-byte sequence in UTF-8 and nothing follows it, so the file is not valid
  // text.
  write(dir.path() / "latin1", "caf\xe9");
  // No fixtures are passed, so every entry counts as written by the tool.
  const FolderListing listing = list_folder(dir.path(), {});
  // A folder comes directly before its contents, and those come before its next sibling:
  // `a/inner/empty` precedes `a/z.json`, and both precede `b.txt`.
  EXPECT_EQ(paths_of(listing), (std::vector<std::string>{"a", "a/inner", "a/inner/empty",
                                                         "a/z.json", "b.txt", "binary", "latin1"}));
  EXPECT_EQ(listing.more, 0u);
  EXPECT_FALSE(listing.stopped_counting);
  EXPECT_EQ(entry_at(listing, "a").kind, EntryKind::folder);
  const ListedEntry& record = entry_at(listing, "a/z.json");
  EXPECT_EQ(record.kind, EntryKind::file);
  EXPECT_EQ(record.size, 20u);
  EXPECT_EQ(record.content, R"({"nerb_id":"testid"})");
  EXPECT_EQ(record.by, WrittenBy::tool);
  EXPECT_FALSE(entry_at(listing, "a/inner/empty").content.has_value());
  EXPECT_EQ(entry_at(listing, "binary").not_shown, "not text");
  EXPECT_EQ(entry_at(listing, "latin1").not_shown, "not text");
  EXPECT_FALSE(entry_at(listing, "binary").content.has_value());
}

TEST(FolderListing, MarksWhatTheCheckWroteAndSaysWhenTheToolChangedIt) {
  const platform::TempDir dir = platform::TempDir::create("nerb-listing-");
  // The folder is recorded by hand, with the flag set and no size or hash. The `fixture_file`
  // calls then create it on disk while the list is being built, so all fixtures exist before the
  // changes below.
  const std::vector<FixtureWrite> fixtures = {
      FixtureWrite{dir.path() / ".claude", true, 0, 0},
      fixture_file(dir.path() / ".claude" / "settings.json", R"({"env":{}})"),
      fixture_file(dir.path() / ".claude" / "same_size.json", "aaaa"),
      fixture_file(dir.path() / ".claude" / "grown.json", "{}"),
  };
  // Still 4 bytes, so the size cannot give the change away and the hash has to. `grown.json` goes
  // from 2 bytes to 13.
  write(dir.path() / ".claude" / "same_size.json", "bbbb");
  write(dir.path() / ".claude" / "grown.json", R"({"ids":["x"]})");
  // Lies in a folder the check made but has no record of its own, so it belongs to the tool: the
  // mark is not inherited from the parent.
  write(dir.path() / ".claude" / "tools.json", "{}");
  const FolderListing listing = list_folder(dir.path(), fixtures);
  EXPECT_EQ(entry_at(listing, ".claude").by, WrittenBy::check);
  const ListedEntry& settings = entry_at(listing, ".claude/settings.json");
  EXPECT_EQ(settings.by, WrittenBy::check);
  // As the check wrote it, and small: shown, so that a reader sees what the tool was given.
  EXPECT_EQ(settings.content, R"({"env":{}})");
  EXPECT_EQ(entry_at(listing, ".claude/same_size.json").by, WrittenBy::check_then_changed);
  EXPECT_EQ(entry_at(listing, ".claude/same_size.json").content, "bbbb");
  EXPECT_EQ(entry_at(listing, ".claude/grown.json").by, WrittenBy::check_then_changed);
  EXPECT_EQ(entry_at(listing, ".claude/tools.json").by, WrittenBy::tool);
}

// The limits, each tested at its edge with small numbers.
TEST(FolderListing, KeepsToItsBounds) {
  const platform::TempDir dir = platform::TempDir::create("nerb-listing-");
  // Twelve files of 10 bytes, `f10` to `f21`, and with `big` 13 entries. Starting at 10 keeps the
  // numbers two digits wide, so name order equals number order, and `big` sorts before them all.
  for (int i = 0; i < 12; ++i) write(dir.path() / numbered("f", 10 + i), "0123456789");
  write(dir.path() / "big", std::string(11, 'x'));

  ListingLimits limits;
  limits.max_entries = 5;
  FolderListing listing = list_folder(dir.path(), {}, limits);
  EXPECT_EQ(listing.entries.size(), 5u);
  // Entries past the bound are still counted: 13 - 5 = 8.
  EXPECT_EQ(listing.more, 8u);
  EXPECT_FALSE(listing.stopped_counting);

  // Back to the defaults, so that each block tests a single limit.
  limits = {};
  limits.max_visited = 7;
  listing = list_folder(dir.path(), {}, limits);
  EXPECT_EQ(listing.entries.size(), 7u);
  // Stopping at 7 of 13 entries leaves the total unknown, and the flag says so.
  EXPECT_TRUE(listing.stopped_counting);

  limits = {};
  limits.max_file_bytes = 10;
  listing = list_folder(dir.path(), {}, limits);
  EXPECT_EQ(entry_at(listing, "f10").content, "0123456789") << "at the limit: shown";
  EXPECT_FALSE(entry_at(listing, "big").content.has_value());
  EXPECT_EQ(entry_at(listing, "big").size, 11u);
  EXPECT_EQ(entry_at(listing, "big").not_shown, "larger than 10 bytes");

  limits = {};
  // `big` takes 11 bytes and `f10` 10, 21 in all; `f11` would make it 31.
  limits.max_shown_bytes = 25;  // "big" and "f10", in name order, not "f11"
  listing = list_folder(dir.path(), {}, limits);
  std::size_t shown = 0;
  for (const ListedEntry& entry : listing.entries) shown += entry.content ? 1 : 0;
  EXPECT_EQ(shown, 2u);
  EXPECT_EQ(entry_at(listing, "f10").content, "0123456789");
  EXPECT_EQ(entry_at(listing, "f11").not_shown, "beyond the 25 bytes of content shown in all");
}

TEST(FolderListing, ADeepTreeIsListedUpToTheBoundAndCounted) {
  const platform::TempDir dir = platform::TempDir::create("nerb-listing-");
  // 30 levels of one folder and 9 files each, and a file at the bottom: 301 entries, within
  // the path length every platform takes.
  fs::path deep = dir.path();
  // Each level adds 1 folder and 9 files, so 30 * 10 + 1 = 301 entries. Names are one or two
  // letters long to keep the deepest path short.
  for (int level = 0; level < 30; ++level) {
    deep /= "d";
    fs::create_directory(deep);
    for (int file = 0; file < 9; ++file) write(deep / numbered("f", file), "x");
  }
  write(deep / "bottom.txt", "at the bottom");
  const FolderListing listing = list_folder(dir.path(), {});
  // The default bound on entries is 200, which leaves 301 - 200 = 101 to be counted only.
  EXPECT_EQ(listing.entries.size(), 200u);
  EXPECT_EQ(listing.more, 101u);
  const std::vector<std::string> lines = listing_lines(listing);
  EXPECT_EQ(lines.back(), "  ... and 101 more entries");
  EXPECT_EQ(lines.front(),
            "sandbox home when the check failed: " + platform::path_to_utf8(dir.path()) +
                " (301 entries; [check]: written by the check itself)");
}

TEST(FolderListingText, ShowsKindsSizesMarksAndContent) {
  FolderListing listing;
  listing.root = "/tmp/home";
  // The fields are path, kind, size, link target, writer, content, reason for not showing it, and
  // error. Sizes are made up: `info.json` claims 1 byte to bring out the singular, though its
  // content is longer.
  listing.entries = {
      {".claude", EntryKind::folder, 0, "", WrittenBy::check, std::nullopt, "", ""},
      {".claude/settings.json", EntryKind::file, 60, "", WrittenBy::check, std::nullopt, "", ""},
      {"info.json", EntryKind::file, 1, "", WrittenBy::check_then_changed, "{\n}\x1b", "", ""},
      {"escape", EntryKind::link, 0, "/etc", WrittenBy::tool, std::nullopt, "", ""},
      {"pipe", EntryKind::fifo, 0, "", WrittenBy::tool, std::nullopt, "", ""},
      {"big", EntryKind::file, 5000, "", WrittenBy::tool, std::nullopt, "larger than 4096 bytes",
       ""},
      {"locked", EntryKind::folder, 0, "", WrittenBy::tool, std::nullopt, "", "Permission denied"},
  };
  // Added to the 7 entries above, this gives the 10 of the first line. As counting stopped early,
  // both numbers are worded as "at least".
  listing.more = 3;
  listing.stopped_counting = true;
  // Content is split at line ends, each piece on a line of its own with the newline spelled out.
  // The escape byte is spelled out too, so it cannot act on a terminal that shows the report.
  EXPECT_EQ(listing_lines(listing),
            (std::vector<std::string>{
                "sandbox home when the check failed: /tmp/home (at least 10 entries; [check]: "
                "written by the check itself)",
                "  .claude/  [check]",
                "  .claude/settings.json  60 bytes  [check]",
                "  info.json  1 byte  [check, changed since]",
                "    | {\\n",
                "    | }\\x1b",
                "  escape  link -> /etc, not followed",
                "  pipe  FIFO, not opened",
                "  big  5000 bytes  (content not shown: larger than 4096 bytes)",
                "  locked/  (Permission denied)",
                "  ... and at least 3 more entries (stopped counting)",
            }));
}

}  // namespace
}  // namespace nerb::report
