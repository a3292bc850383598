#include "strict/stored_copies.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "frame/failure.h"
#include "report/tool_text.h"

namespace nerb::strict {
namespace {

// More than a stored message of the checks' bodies, with the tool's own header, could hold.
constexpr std::size_t kMostRead = 1 << 20;
// Enough to show how a few stored copies stand; more would bury the failure.
constexpr std::size_t kMostCopies = 4;
// What is looked at of a perch: a tool's perch is a few folders of a few files.
constexpr std::size_t kMostEntries = 256;
constexpr int kDeepest = 4;
// The most of the body's first line looked for to tell a copy of it.
constexpr std::size_t kMarkBytes = 64;

std::string head_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(kMostRead, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The regular files under `perch`, by path, without following links out of it.
std::vector<std::filesystem::path> files_under(const std::filesystem::path& perch) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(perch, error), end;
  for (std::size_t seen = 0; !error && it != end && seen < kMostEntries;
       it.increment(error), ++seen) {
    if (it.depth() >= kDeepest) it.disable_recursion_pending();
    if (it->is_symlink(error)) continue;
    if (it->is_regular_file(error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What a copy of the body must hold: its first line, or as much of it as is looked for.
std::string_view mark_of(std::string_view body) {
  const std::size_t line_end = body.find('\n');
  return body.substr(0, std::min({line_end, body.size(), kMarkBytes}));
}

struct Copy {
  report::ComparedText what;  // the stored message file inbox/1.msg in perch bodybird
  std::string shown_name;     // the file's name under the perch, escaped, for sentences
  std::string bytes;
  bool whole = false;         // holds the body
  bool holds_handed = false;  // holds the text handed out, which is not the body whole
};

}  // namespace

void note_stored_copies(std::string_view body, const report::ComparedText& body_what,
                        std::string_view handed, const std::filesystem::path& perch,
                        std::string_view shown) {
  const std::string_view mark = mark_of(body);
  std::vector<Copy> copies;
  std::size_t found = 0;
  for (const std::filesystem::path& file : files_under(perch)) {
    std::string bytes = head_of(file);
    if (mark.empty() || !frame::contains(bytes, mark)) continue;
    if (++found > kMostCopies) continue;
    Copy copy;
    // The file's name is the tool's: sentences show it escaped (a difference escapes its own).
    const std::string name = frame::path_text(file.lexically_relative(perch));
    copy.what.kind = report::ComparedTextKind::stored_copy;
    copy.what.folder = std::string(shown);
    copy.what.file = name;
    copy.shown_name = report::visible_bounded(name);
    copy.whole = frame::contains(bytes, body);
    // A whole copy holds any cut of the body; only another copy can be the cut one kept.
    copy.holds_handed = !copy.whole && !handed.empty() && frame::contains(bytes, handed);
    copy.bytes = std::move(bytes);
    copies.push_back(std::move(copy));
  }
  report::Observation fact;
  fact.folder = std::string(shown);
  if (found == 0) {
    fact.kind = report::ObservationKind::no_stored_copy;
    frame::observed(std::move(fact));
    return;
  }
  const bool any_handed =
      std::any_of(copies.begin(), copies.end(), [](const Copy& copy) { return copy.holds_handed; });
  for (const Copy& copy : copies) {
    report::Observation seen = fact;
    seen.file = copy.shown_name;
    seen.count = copy.bytes.size();
    if (copy.whole) {
      seen.kind = report::ObservationKind::stored_copy_whole;
      // Only then is the one copy it left the one it handed out.
      seen.loss_at_hand_out = found == 1 && !any_handed;
      frame::observed(std::move(seen));
      continue;
    }
    if (copy.holds_handed) {
      seen.kind = report::ObservationKind::stored_copy_handed_out;
      frame::observed(std::move(seen));
    }
    frame::note_text_difference(body, body_what, copy.bytes, copy.what);
  }
  if (found > kMostCopies) {
    fact.kind = report::ObservationKind::stored_copies_not_compared;
    fact.count = found - kMostCopies;
    frame::observed(std::move(fact));
  }
}

}  // namespace nerb::strict
