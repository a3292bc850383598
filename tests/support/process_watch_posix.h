// Watching processes that a test did not start itself: the fake tools write their process
// ids to a file, and the test checks afterwards that none of them still runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace nerb::test {

// A fake tool that records the process id of every run in {PIDS}, does {BODY} first when its
// arguments match the shell pattern {PATTERN}, and otherwise goes on as the tool at {REFERENCE}.
// What a run leaves behind records its own id in {PIDS} too.
inline constexpr const char* kWrapper = R"sh(echo $$ >> '{PIDS}'
case "$*" in
  {PATTERN}) {BODY} ;;
esac
exec '{REFERENCE}' "$@"
)sh";

// The ids in `file`, whitespace-separated; none when it does not exist.
std::vector<pid_t> read_pids(const std::filesystem::path& file);

// Blocks until `file` holds at least `count` ids; false if `bound` passes first.
bool wait_for_pids(const std::filesystem::path& file, std::size_t count,
                   std::chrono::seconds bound);

// A zombie counts as gone: it no longer runs, only waits for its parent to collect it.
bool is_running(pid_t pid);

// Killing is immediate but its delivery is not synchronous, so this gives the process a
// generous bound to end; one still running then is killed, and the answer is false.
bool ends_soon(pid_t pid);

}  // namespace nerb::test
