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
  std::string what;        // "stored message file inbox/1.msg in perch bodybird"
  std::string shown_what;  // the same with the tool's file name escaped, for sentences
  std::string bytes;
  bool whole = false;         // holds the body
  bool holds_handed = false;  // holds the text handed out, which is not the body whole
};

}  // namespace

void note_stored_copies(std::string_view body, std::string_view body_what, std::string_view handed,
                        const std::filesystem::path& perch, std::string_view shown) {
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
    copy.what = "stored message file ";
    copy.shown_what = copy.what;
    copy.what += name;
    copy.shown_what += report::visible_bounded(name);
    for (std::string* what : {&copy.what, &copy.shown_what}) {
      *what += " in ";
      *what += shown;
    }
    copy.whole = frame::contains(bytes, body);
    // A whole copy holds any cut of the body; only another copy can be the cut one kept.
    copy.holds_handed = !copy.whole && !handed.empty() && frame::contains(bytes, handed);
    copy.bytes = std::move(bytes);
    copies.push_back(std::move(copy));
  }
  if (found == 0) {
    frame::observed("no file in " + std::string(shown) +
                    " holds the body's first line: the tool left no copy of it there to compare");
    return;
  }
  const bool any_handed =
      std::any_of(copies.begin(), copies.end(), [](const Copy& copy) { return copy.holds_handed; });
  for (const Copy& copy : copies) {
    const std::string size = " (" + std::to_string(copy.bytes.size()) + " bytes)";
    if (copy.whole) {
      std::string line = "the tool's " + copy.shown_what + size + " holds the body whole";
      // Only then is the one copy it left the one it handed out.
      if (found == 1 && !any_handed) line += ": the loss came when it was handed out";
      frame::observed(line);
      continue;
    }
    if (copy.holds_handed) {
      frame::observed("the tool's " + copy.shown_what + size +
                      " holds the text that was handed out, not the body whole");
    }
    frame::note_text_difference(body, body_what, copy.bytes, copy.what);
  }
  if (found > kMostCopies) {
    frame::observed(std::to_string(found - kMostCopies) + " more files in " + std::string(shown) +
                    " hold the body's first line; not compared");
  }
}

}  // namespace nerb::strict
