// A folder listing as the text reports and the JUnit failure body show it.
#pragma once

#include <string>
#include <vector>

#include "report/folder_listing.h"

namespace nerb::report {

// One line each, without line ends, escaped for a terminal:
//   sandbox home when the check failed: /tmp/x (4 entries; [check]: written by the check)
//     .qor/nerbery/testid/  folder
//     .qor/nerbery/testid/info.json  118 bytes
//       | {"nerb_id":"testid"}
//     escape  link -> /etc, not followed
//     ... and 12 more entries
std::vector<std::string> listing_lines(const FolderListing& listing);

}  // namespace nerb::report
