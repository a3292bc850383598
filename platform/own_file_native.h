// Descriptors of the suite's own files, never inherited by a child. Internal to the platform
// layer; implemented in own_file_posix.cpp or own_file_win32.cpp (a C runtime descriptor).
#pragma once

#include <cstddef>
#include <filesystem>

#include "platform/own_file.h"

namespace nerb::platform::native {

// -1 with errno set when the file cannot be opened.
int open_own_file(const std::filesystem::path& path, bool for_writing, FileWrite how);
// What each call moved, 0 at the end, -1 with errno set; interrupted calls are retried.
long write_some(int fd, const char* bytes, std::size_t size);
long read_some(int fd, char* bytes, std::size_t size);
// -1 with errno set when what was written could not be kept.
int close_own_file(int fd);

}  // namespace nerb::platform::native
