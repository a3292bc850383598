/*
 * Reads process ids from a file and polls, with short sleeps, until enough of them appear or a
 * process ends. ends_soon relies on is_running, which counts a zombie as ended.
 */
#include "tests/support/process_watch_posix.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace nerb::test {

using namespace std::chrono_literals;

std::vector<pid_t> read_pids(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<pid_t> pids;
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

bool wait_for_pids(const std::filesystem::path& file, std::size_t count,
                   std::chrono::seconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (read_pids(file).size() < count) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool is_running(pid_t pid) {
  // Signal 0 only probes: an error other than ESRCH, such as EPERM, means the process exists.
  if (::kill(pid, 0) != 0) return errno != ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold a ')', so the last one marks its end; the
  // state follows, Z for a zombie. Without /proc the process counts as running.
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || text.compare(close, 3, ") Z") != 0;
}

bool ends_soon(pid_t pid) {
  // 1000 rounds of 10 ms give the process about ten seconds before the kill.
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    ::waitpid(pid, &status, WNOHANG);  // collects it when it is the test's own child
    if (!is_running(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  return false;
}

}  // namespace nerb::test
