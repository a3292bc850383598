#include "report/folder_listing.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_peek.h"
#include "platform/folder_count.h"
#include "platform/folder_entries.h"
#include "platform/path_text.h"
#include "platform/utf8_lossy.h"

namespace nerb::report {
namespace {

namespace fs = std::filesystem;
using platform::path_to_utf8;

EntryKind kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return EntryKind::folder;
    case fs::file_type::regular:
      return EntryKind::file;
    case fs::file_type::symlink:
      return EntryKind::link;
    case fs::file_type::fifo:
      return EntryKind::fifo;
    case fs::file_type::socket:
      return EntryKind::socket;
    case fs::file_type::block:
    case fs::file_type::character:
      return EntryKind::device;
    default:
      return EntryKind::other;
  }
}

struct Pending {
  fs::path path;
  std::string relative;
};

class Walk {
 public:
  Walk(const fs::path& root, std::span<const FixtureWrite> fixtures, const ListingLimits& limits)
      : root_(root), limits_(limits) {
    listing_.root = path_to_utf8(root);
    for (const FixtureWrite& fixture : fixtures) {
      const fs::path relative = fixture.path.lexically_normal().lexically_relative(root_);
      if (relative.empty() || *relative.begin() == "..") continue;
      const std::u8string generic = relative.generic_u8string();
      fixtures_.emplace(std::string(generic.begin(), generic.end()), &fixture);
    }
  }

  FolderListing run() {
    std::string error;
    expand(root_, "", error);
    if (!error.empty()) {
      ListedEntry unreadable;
      unreadable.path = ".";
      unreadable.kind = EntryKind::folder;
      unreadable.error = std::move(error);
      listing_.entries.push_back(std::move(unreadable));
    }
    while (!pending_.empty()) {
      Pending next = std::move(pending_.back());
      pending_.pop_back();
      visit(next);
    }
    return std::move(listing_);
  }

 private:
  void visit(const Pending& pending) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(pending.path, error);
    ListedEntry entry;
    entry.path = pending.relative;
    entry.kind = error ? EntryKind::other : kind_of(status.type());
    if (error) entry.error = error.message();
    if (listing_.entries.size() >= limits_.max_entries) {
      ++listing_.more;
      if (error) listing_.stopped_counting = true;  // what it holds is not known
      if (entry.kind == EntryKind::folder) count_below(pending.path);
      return;
    }
    describe(pending.path, entry);
    std::string folder_error;
    if (entry.kind == EntryKind::folder) expand(pending.path, pending.relative + "/", folder_error);
    if (!folder_error.empty()) entry.error = std::move(folder_error);
    listing_.entries.push_back(std::move(entry));
  }

  // Past the listed entries only the count matters: it is taken by the platform at any
  // depth, where a path would grow too long to open.
  void count_below(const fs::path& folder) {
    const std::size_t budget = limits_.max_visited - std::min(seen_, limits_.max_visited);
    const platform::FolderCount count = platform::count_folder_entries(folder, budget);
    seen_ += count.entries;
    listing_.more += count.entries;
    if (!count.complete) listing_.stopped_counting = true;
  }

  void describe(const fs::path& path, ListedEntry& entry) {
    const auto fixture = fixtures_.find(entry.path);
    if (fixture != fixtures_.end()) entry.by = WrittenBy::check;
    if (entry.kind == EntryKind::link) {
      std::error_code error;
      const fs::path target = fs::read_symlink(path, error);
      if (!error) entry.link_target = path_to_utf8(target);
      return;
    }
    if (entry.kind != EntryKind::file) return;
    const platform::FilePeek peek = platform::peek_regular_file(path, limits_.max_file_bytes);
    entry.size = peek.size;
    if (fixture != fixtures_.end()) {
      const FixtureWrite& written = *fixture->second;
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
    if (peek.bytes.empty()) return;
    if (!is_plain_text(peek.bytes)) {
      entry.not_shown = "not text";
      return;
    }
    if (shown_ + peek.bytes.size() > limits_.max_shown_bytes) {
      entry.not_shown = "beyond the " + std::to_string(limits_.max_shown_bytes) +
                        " bytes of content shown in all";
      return;
    }
    shown_ += peek.bytes.size();
    entry.content = peek.bytes;
  }

  // Queues the entries of `folder`, sorted by name, to be visited next; sets `error` when
  // the folder cannot be read. Stops reading once the walk has looked at enough entries.
  void expand(const fs::path& folder, const std::string& prefix, std::string& error) {
    std::vector<std::pair<std::string, fs::path>> children;
    const std::size_t room = limits_.max_visited > seen_ ? limits_.max_visited - seen_ : 0;
    platform::FolderEntries entries = platform::read_folder_entries(folder, room);
    if (entries.more) listing_.stopped_counting = true;
    seen_ += entries.names.size();
    for (fs::path& name : entries.names) {
      children.emplace_back(path_to_utf8(name), folder / name);
    }
    if (entries.error) error = entries.error.message();
    std::sort(children.begin(), children.end());
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      pending_.push_back(Pending{std::move(child->second), prefix + child->first});
    }
  }

  const fs::path& root_;
  const ListingLimits& limits_;
  FolderListing listing_;
  std::map<std::string, const FixtureWrite*> fixtures_;  // by relative, '/'-separated path
  std::vector<Pending> pending_;                         // a stack: the next to visit last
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
