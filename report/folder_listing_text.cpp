/*
 * Turns a folder listing into indented report lines: a heading with the root and the entry count,
 * one line for each entry, the content of shown files beneath their entries, and a closing line
 * when entries were left out. The helpers build single strings and listing_lines alone decides
 * their order, which is the order of the listing itself. Paths, link targets, reasons and content
 * pass through the visible functions first, since a program under test may have chosen them.
 */
#include "report/folder_listing_text.h"

#include "report/transcript_text.h"

namespace nerb::report {
namespace {

// The singular is used for exactly one, so 0 gives "0 entries" and a lower bound of 1 gives "at
// least 1 entry".
std::string count_text(std::size_t count, bool at_least) {
  std::string text = at_least ? "at least " : "";
  text += std::to_string(count);
  text += count == 1 ? " entry" : " entries";
  return text;
}

std::string entry_line(const ListedEntry& entry) {
  std::string line = "  " + visible_bounded(entry.path);
  switch (entry.kind) {
    case EntryKind::folder:
      line += "/";
      break;
    case EntryKind::file:
      line += "  " + std::to_string(entry.size) + (entry.size == 1 ? " byte" : " bytes");
      break;
    case EntryKind::link:
      line += "  link -> " + visible_bounded(entry.link_target) + ", not followed";
      break;
    case EntryKind::fifo:
    case EntryKind::socket:
    case EntryKind::device:
    case EntryKind::other:
      line += "  " + std::string(entry_kind_name(entry.kind)) + ", not opened";
      break;
  }
  if (entry.by == WrittenBy::check) line += "  [check]";
  if (entry.by == WrittenBy::check_then_changed) line += "  [check, changed since]";
  if (!entry.not_shown.empty())
    line += "  (content not shown: " + visible_bounded(entry.not_shown) + ")";
  if (!entry.error.empty()) line += "  (" + visible_bounded(entry.error) + ")";
  return line;
}

}  // namespace

std::vector<std::string> listing_lines(const FolderListing& listing) {
  std::vector<std::string> lines;
  // The heading counts the unlisted entries too: 200 listed and 12 more give "212 entries", with
  // "at least" in front when the walk stopped early.
  const std::size_t total = listing.entries.size() + listing.more;
  // A path as the other notes show one: a Windows path keeps its single backslashes.
  lines.push_back("sandbox home when the check failed: " + visible_path(listing.root) + " (" +
                  count_text(total, listing.stopped_counting) +
                  "; [check]: written by the check itself)");
  if (listing.entries.empty()) lines.push_back("  (empty)");
  for (const ListedEntry& entry : listing.entries) {
    lines.push_back(entry_line(entry));
    if (!entry.content) continue;
    std::string_view content = *entry.content;
    while (!content.empty()) {
      const std::size_t end = content.find('\n');
      // A piece keeps its line feed, so "a\nb" gives "a\n" and "b", and content ending in a line
      // feed adds no empty last line. The length is at least 1, which lets the loop end.
      const std::size_t length = end == std::string_view::npos ? content.size() : end + 1;
      lines.push_back("    | " + visible(content.substr(0, length)));
      content.remove_prefix(length);
    }
  }
  if (listing.more > 0) {
    lines.push_back(std::string("  ... and ") + (listing.stopped_counting ? "at least " : "") +
                    std::to_string(listing.more) + " more " +
                    (listing.more == 1 ? "entry" : "entries") +
                    (listing.stopped_counting ? " (stopped counting)" : ""));
  }
  return lines;
}

}  // namespace nerb::report
