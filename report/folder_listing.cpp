/*
 * Lists what a folder tree holds, marks what the check itself wrote there and shows the contents
 * of small text files, all within the given limits. list_folder builds a Walk and runs it once:
 * run takes entries from platform::FolderWalk, visit stores or merely counts each one and enters
 * folders, and describe looks into links and files. The steps share two running totals, names read
 * and content bytes shown. Where reading is cut short, stopped_counting marks the count as
 * incomplete.
 */
#include "report/folder_listing.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_peek.h"
#include "platform/folder_walk.h"
#include "platform/path_text.h"
#include "platform/utf8_lossy.h"

namespace nerb::report {
namespace {

namespace fs = std::filesystem;
using platform::path_to_utf8;

// Without a default label a compiler can warn when a WalkType is added and not handled here.
EntryKind kind_of(platform::WalkType type) {
  switch (type) {
    case platform::WalkType::folder:
      return EntryKind::folder;
    case platform::WalkType::file:
      return EntryKind::file;
    case platform::WalkType::link:
      return EntryKind::link;
    case platform::WalkType::fifo:
      return EntryKind::fifo;
    case platform::WalkType::socket:
      return EntryKind::socket;
    case platform::WalkType::device:
      return EntryKind::device;
    case platform::WalkType::other:
      break;
  }
  return EntryKind::other;
}

// Good for a single run(), which moves the listing out. It holds a reference to the limits and
// pointers into the caller's fixtures, so both must outlive it.
class Walk {
 public:
  Walk(const fs::path& root, std::span<const FixtureWrite> fixtures, const ListingLimits& limits)
      : limits_(limits), walk_(root, limits.max_visited) {
    listing_.root = path_to_utf8(root);
    for (const FixtureWrite& fixture : fixtures) {
      // Compares paths as text, without touching the disk: under the root /tmp/h, /tmp/h/a/../b
      // becomes "b". A write outside the root gives an empty path or one that begins with "..",
      // and is dropped.
      const fs::path relative = fixture.path.lexically_normal().lexically_relative(root);
      if (relative.empty() || *relative.begin() == "..") continue;
      const std::u8string generic = relative.generic_u8string();
      fixtures_.emplace(std::string(generic.begin(), generic.end()), &fixture);
    }
  }

  FolderListing run() {
    const platform::FolderOpened& root = walk_.root();
    note_read(root);
    // A root that could not be opened gets an entry of its own, so that it does not pass for an
    // empty folder.
    if (!root.error.empty()) {
      ListedEntry unreadable;
      unreadable.path = ".";
      unreadable.kind = EntryKind::folder;
      unreadable.error = root.error;
      listing_.entries.push_back(std::move(unreadable));
    }
    platform::WalkEntry next;
    while (walk_.next(next)) visit(next);
    // A folder above moved away while what it held was listed: the rest is not known.
    if (walk_.lost()) listing_.stopped_counting = true;
    return std::move(listing_);
  }

 private:
  void note_read(const platform::FolderOpened& opened) {
    seen_ += opened.names;
    if (opened.cut) listing_.stopped_counting = true;
  }

  // The part of max_visited still unused. The min keeps the unsigned subtraction from wrapping:
  // with a limit of 1000 and 1200 names seen, the result is 1000 - 1000 = 0.
  std::size_t budget() const { return limits_.max_visited - std::min(seen_, limits_.max_visited); }

  void visit(platform::WalkEntry& found) {
    ListedEntry entry;
    entry.path = std::move(found.relative);
    // Has to be read before found.error is moved away two lines below.
    const bool unknown = !found.error.empty();
    entry.kind = unknown ? EntryKind::other : kind_of(found.type);
    entry.error = std::move(found.error);
    // Once the list is full, entries are only counted in `more`, and a folder is counted through
    // instead of entered.
    if (listing_.entries.size() >= limits_.max_entries) {
      ++listing_.more;
      if (unknown) listing_.stopped_counting = true;  // what it holds is not known
      if (entry.kind == EntryKind::folder) count_below();
      return;
    }
    describe(entry);
    if (entry.kind == EntryKind::folder) {
      // Entering makes the walk go on inside this folder. A failure to open it is put on the
      // folder's own entry, which is why the entry is stored only afterwards.
      const platform::FolderOpened opened = walk_.enter(budget());
      note_read(opened);
      if (!opened.error.empty()) entry.error = opened.error;
    }
    listing_.entries.push_back(std::move(entry));
  }

  // Past the listed entries only the count matters: it is taken by the platform at any
  // depth, where a path would grow too long to open.
  void count_below() {
    const platform::FolderCount count = walk_.count_inside(budget());
    // Names counted here use up the same budget as names read for the listing, so later calls get
    // less.
    seen_ += count.entries;
    listing_.more += count.entries;
    if (!count.complete) listing_.stopped_counting = true;
  }

  // Fills in who wrote the entry and what it holds. The early returns leave `content` unset, and
  // `not_shown` gives the reason where a file's content is held back by a limit, a failed read or
  // its bytes.
  void describe(ListedEntry& entry) {
    const auto fixture = fixtures_.find(entry.path);
    if (fixture != fixtures_.end()) entry.by = WrittenBy::check;
    if (entry.kind == EntryKind::link) {
      entry.link_target = walk_.link_target();
      return;
    }
    if (entry.kind != EntryKind::file) return;
    const platform::FilePeek peek = walk_.peek(limits_.max_file_bytes);
    entry.size = peek.size;
    if (fixture != fixtures_.end()) {
      const FixtureWrite& written = *fixture->second;
      // Changed means that the check had made a folder here, that the size differs, or that the
      // bytes read hash differently. When no bytes could be read, only the first two tests count.
      const bool changed = written.folder || peek.size != written.size ||
                           (peek.result == platform::FilePeek::Result::read &&
                            std::hash<std::string_view>{}(peek.bytes) != written.content_hash);
      // As the check wrote it: shown when small, so that a reader sees what the tool was given.
      if (!changed && peek.size > limits_.max_check_file_bytes) return;
      if (changed) entry.by = WrittenBy::check_then_changed;
    }
    switch (peek.result) {
      case platform::FilePeek::Result::too_big:
        entry.not_shown = "larger than " + std::to_string(limits_.max_file_bytes) + " bytes";
        return;
      case platform::FilePeek::Result::not_regular:
        entry.not_shown = "no longer a regular file";
        return;
      case platform::FilePeek::Result::error:
        entry.not_shown = "could not be read: " + peek.error;
        return;
      case platform::FilePeek::Result::read:
        break;
    }
    // An empty file needs no reason in `not_shown`; its size already tells.
    if (peek.bytes.empty()) return;
    if (!is_plain_text(peek.bytes)) {
      entry.not_shown = "not text";
      return;
    }
    // Tested before adding, so a file is shown whole or not at all. With a limit of 1000 and 900
    // bytes shown, a file of 150 is refused, yet a later one of 80 still fits.
    if (shown_ + peek.bytes.size() > limits_.max_shown_bytes) {
      entry.not_shown = "beyond the " + std::to_string(limits_.max_shown_bytes) +
                        " bytes of content shown in all";
      return;
    }
    shown_ += peek.bytes.size();
    entry.content = peek.bytes;
  }

  const ListingLimits& limits_;
  platform::FolderWalk walk_;
  FolderListing listing_;
  std::map<std::string, const FixtureWrite*> fixtures_;  // by relative, '/'-separated path
  std::size_t seen_ = 0;                                 // entries read from folders
  std::size_t shown_ = 0;                                // bytes of content shown so far
};

}  // namespace

std::string_view entry_kind_name(EntryKind kind) {
  switch (kind) {
    case EntryKind::folder:
      return "folder";
    case EntryKind::file:
      return "file";
    case EntryKind::link:
      return "link";
    case EntryKind::fifo:
      return "FIFO";
    case EntryKind::socket:
      return "socket";
    case EntryKind::device:
      return "device";
    case EntryKind::other:
      break;
  }
  return "other";
}

std::string_view written_by_name(WrittenBy by) {
  switch (by) {
    case WrittenBy::check:
      return "check";
    case WrittenBy::check_then_changed:
      return "check_then_changed";
    case WrittenBy::tool:
      break;
  }
  return "tool";
}

// Accepts ASCII without control characters, save tab, LF and CR, and well-formed UTF-8 beyond it.
// Empty input counts as plain text.
bool is_plain_text(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f)
        return false;
      ++i;
      continue;
    }
    const std::size_t length = platform::utf8_sequence_length(bytes, i);
    // Adding a length of 0 would keep the loop on the same byte forever. Past this test a length
    // of 2 also proves that bytes[i + 1] exists: C2 85 is refused below, C2 A0 passes.
    if (length == 0) return false;
    // C1 controls, U+0080 to U+009F.
    if (length == 2 && byte == 0xc2 && static_cast<unsigned char>(bytes[i + 1]) < 0xa0)
      return false;
    i += length;
  }
  return true;
}

FolderListing list_folder(const fs::path& root, std::span<const FixtureWrite> fixtures,
                          const ListingLimits& limits) {
  return Walk(root, fixtures, limits).run();
}

}  // namespace nerb::report
