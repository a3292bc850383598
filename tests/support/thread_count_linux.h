// The threads of the test process, as Linux lists them: for tests that a run costs the suite
// no thread of its own.
#pragma once

#include <cstddef>
#include <filesystem>

namespace nerb::test {

inline std::size_t thread_count() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

}  // namespace nerb::test
