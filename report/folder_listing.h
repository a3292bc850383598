// What a folder held when a check failed: its entries, bounded, with the content of small
// text files, telling what the check wrote itself from what the program under test made.
// The folder may hold anything a hostile program put there: links are listed, never
// followed; FIFOs, sockets and devices are named, never opened; large files are not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nerb::report {

// A file or folder the check wrote itself into the folder, as it wrote it.
struct FixtureWrite {
  std::filesystem::path path;  // absolute
  bool folder = false;
  std::uintmax_t size = 0;       // a file's, as written
  std::size_t content_hash = 0;  // std::hash of a file's bytes as written
};

enum class EntryKind { folder, file, link, fifo, socket, device, other };

// How an entry relates to what the check wrote.
enum class WrittenBy { tool, check, check_then_changed };

// "folder", "file", "link", "FIFO", "socket", "device", "other".
std::string_view entry_kind_name(EntryKind kind);
// "tool", "check", "check_then_changed".
std::string_view written_by_name(WrittenBy by);

struct ListedEntry {
  std::string path;  // relative to the folder, '/'-separated, UTF-8
  EntryKind kind = EntryKind::other;
  std::uintmax_t size = 0;  // a file's
  std::string link_target;  // a link's, as it reads, UTF-8
  WrittenBy by = WrittenBy::tool;
  std::optional<std::string> content;  // a small text file's bytes, when shown
  std::string not_shown;  // why a file's content is not shown, when that is worth saying
  std::string error;      // a folder that could not be read, or an entry not examined
};

struct FolderListing {
  std::string root;  // UTF-8
  std::vector<ListedEntry> entries;
  std::size_t more = 0;           // entries beyond those listed
  bool stopped_counting = false;  // `more` is a lower bound: the walk stopped there
};

struct ListingLimits {
  std::size_t max_entries = 200;
  std::size_t max_visited = 10000;         // entries looked at in all, listed or counted
  std::size_t max_file_bytes = 4096;       // the largest file whose content is shown
  std::size_t max_shown_bytes = 16384;     // content shown in all
  std::size_t max_check_file_bytes = 512;  // the largest file the check wrote shown unchanged
};

// Walks `root` depth first, each folder's entries sorted by name, a folder before what it holds.
FolderListing list_folder(const std::filesystem::path& root, std::span<const FixtureWrite> fixtures,
                          const ListingLimits& limits = {});

// Whether `bytes` is text a report can show as it is: valid UTF-8 without control characters
// other than tab, line feed and carriage return.
bool is_plain_text(std::string_view bytes);

}  // namespace nerb::report
