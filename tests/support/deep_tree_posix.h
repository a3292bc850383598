// Trees deeper than any path can name, built one level at a time through descriptors, and a
// way to run something on a thread with a small stack under a low descriptor limit (POSIX).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace nerb::test {

// Makes `levels` nested folders "d" under `root`, each also holding a file "f" when
// `with_files`; the number of entries made: `levels` (twice that with files).
std::size_t make_deep_chain(const std::filesystem::path& root, std::size_t levels, bool with_files);

// Runs `work` on a thread with a stack of `stack_bytes` while this process may hold at most
// `open_files` descriptors (the limit is put back afterwards).
void run_confined(std::size_t stack_bytes, unsigned open_files, const std::function<void()>& work);

}  // namespace nerb::test
