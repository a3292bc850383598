// What the walk of a folder tree does relative to an open folder, never by a path that a
// link could redirect. Internal to the POSIX platform code.
#pragma once

#include <cstddef>

#include "platform/file_peek.h"
#include "platform/folder_count.h"

namespace nerb::platform::native {

// peek_regular_file on the entry `name` of the open folder `dir` (AT_FDCWD for a path).
FilePeek peek_file_at(int dir, const char* name, std::size_t max_bytes);

// count_folder_entries on the open folder `top`, which it closes.
FolderCount count_open_folder(int top, std::size_t limit);

}  // namespace nerb::platform::native
