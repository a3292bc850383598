// A folder listing as the text reports and the JUnit failure body show it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "harness/folder_listing.h"

namespace nerb::harness {

// One line each, without line ends, escaped for a terminal:
//   sandbox home when the check failed: /tmp/x (4 entries; [check]: written by the check)
//     .qor/nerbery/testid/  folder
//     .qor/nerbery/testid/info.json  118 bytes
//       | {"nerb_id":"testid"}
//     escape  link -> /etc, not followed
//     ... and 12 more entries
std::vector<std::string> listing_lines(const FolderListing& listing);

// "folder", "file", "link", "FIFO", "socket", "device", "other".
std::string_view entry_kind_name(EntryKind kind);

}  // namespace nerb::harness
