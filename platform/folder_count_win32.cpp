// Windows: a walk with a stack of its own that stops at every reparse point (a link or a
// junction), told by the attributes that come with each name.
#include <string>
#include <utility>
#include <vector>

#include "platform/folder_count.h"
#include "platform/folder_names_win32.h"

namespace nerb::platform {

FolderCount count_folder_entries(const std::filesystem::path& folder, std::size_t limit) {
  FolderCount count;
  bool complete = true;
  std::vector<std::wstring> folders{folder.wstring()};
  while (!folders.empty()) {
    const std::wstring next = std::move(folders.back());
    folders.pop_back();
    bool cut = false;
    unsigned long error = 0;
    const auto names = native::found_names(next, limit - count.entries, cut, error);
    if (!names) {
      complete = false;
      continue;
    }
    count.entries += names->size();
    if (cut) return count;
    for (const native::FoundName& found : *names) {
      if (native::is_plain_folder(found.attributes)) folders.push_back(next + L"\\" + found.name);
    }
  }
  count.complete = complete;
  return count;
}

}  // namespace nerb::platform
