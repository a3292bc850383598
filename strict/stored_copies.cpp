#include "strict/stored_copies.h"

#include <algorithm>
#include <fstream>
#include <iterator>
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
constexpr std::size_t kMostFiles = 3;

std::string head_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(kMostRead, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

void note_stored_copies(std::string_view body, std::string_view body_what,
                        const std::filesystem::path& inbox, std::string_view shown) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(inbox, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  if (files.size() > kMostFiles) files.resize(kMostFiles);
  for (const std::filesystem::path& file : files) {
    const std::string bytes = head_of(file);
    // The file's name is the tool's: the observed sentence shows it visibly (a difference
    // makes its own names visible).
    const std::string name = frame::path_text(file.filename());
    if (frame::contains(bytes, body)) {
      // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
      std::string sentence = "the tool's stored message file ";
      sentence += report::visible_bounded(name);
      sentence += " in the ";
      sentence += shown;
      sentence += " (" + std::to_string(bytes.size()) + " bytes)";
      sentence += " holds the body whole: the loss came when it was handed out";
      frame::observed(sentence);
    } else {
      std::string what = "stored message file ";
      what += name;
      what += " in the ";
      what += shown;
      frame::note_text_difference(body, body_what, bytes, what);
    }
  }
}

}  // namespace nerb::strict
