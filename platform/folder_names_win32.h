// Reading a folder's entries with the attributes Windows gives with each name, so that a
// reparse point (a link or a junction) is told apart without another look that could be
// answered by what it points to. Internal to the Windows platform code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nerb::platform::native {

struct FoundName {
  std::wstring name;
  unsigned long attributes = 0;
};

// The entries of `folder` other than "." and "..", at most `limit` (`cut` tells whether
// more were left); nothing when it cannot be read, with `error` set to why.
std::optional<std::vector<FoundName>> found_names(const std::wstring& folder, std::size_t limit,
                                                  bool& cut, unsigned long& error);

// Whether entries with these attributes are a folder to go into: a reparse point never is.
bool is_plain_folder(unsigned long attributes);

}  // namespace nerb::platform::native
