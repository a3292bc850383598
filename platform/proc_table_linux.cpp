#include "platform/proc_table_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace nerb::platform::native::proc {
namespace {

// Reads until read() returns 0 instead of asking for a size, since /proc files report a size of
// zero. An interrupted read is retried; another error ends the loop and keeps the text so far.
std::string read_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return text;
}

std::string dir_of(pid_t pid) {
  return "/proc/" + std::to_string(pid);
}

}  // namespace

std::optional<ProcInfo> info(pid_t pid) {
  const std::string stat = read_file(dir_of(pid) + "/stat");
  // "pid (name) S ppid pgrp ..."; the name may hold anything, so the fields follow its last ')'.
  const std::size_t close = stat.rfind(')');
  // The state letter sits two past the ')': in "42 (a) b) S 1 42" the last ')' leads to "S 1 42",
  // so parent 1, group 42.
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  char state = 0;
  long parent = 0;
  long group = 0;
  if (std::sscanf(stat.c_str() + close + 2, "%c %ld %ld", &state, &parent, &group) != 3) {
    return std::nullopt;
  }
  ProcInfo found;
  found.parent = static_cast<pid_t>(parent);
  found.group = static_cast<pid_t>(group);
  // A zombie still has its /proc entry, so it yields a value with this flag set, not nullopt.
  found.zombie = state == 'Z' || state == 'X';
  found.stopped = state == 'T' || state == 't';
  return found;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  const std::string base = dir_of(pid) + "/task";
  DIR* const tasks = ::opendir(base.c_str());
  if (tasks == nullptr) return children;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string text = read_file(base + "/" + task->d_name + "/children");
    const char* at = text.c_str();
    char* end = nullptr;
    // strtol leaves `end` at `at` once no number remains, so "12 15 " gives 12 and 15, then stops.
    for (long child = std::strtol(at, &end, 10); end != at; child = std::strtol(at, &end, 10)) {
      children.push_back(static_cast<pid_t>(child));
      at = end;
    }
  }
  ::closedir(tasks);
  return children;
}

std::vector<pid_t> members_of_groups(const std::vector<pid_t>& groups) {
  std::vector<pid_t> found;
  if (groups.empty()) return found;
  DIR* const all = ::opendir("/proc");
  if (all == nullptr) return found;
  while (const dirent* entry = ::readdir(all)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not processes: "self" parses as 0, and a name with trailing letters
    // leaves `*end` set.
    if (pid <= 0 || *end != '\0') continue;
    const auto process = info(static_cast<pid_t>(pid));
    if (process && std::find(groups.begin(), groups.end(), process->group) != groups.end()) {
      found.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(all);
  return found;
}

std::string command_line_of(pid_t pid) {
  std::string text = read_file(dir_of(pid) + "/cmdline");
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // Trailing terminators went first, so "ls\0-l\0" becomes "ls -l" without a space at the end.
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

std::optional<unsigned long long> start_tick_of(pid_t pid) {
  const std::string stat = read_file(dir_of(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  const char* at = stat.c_str() + close + 1;
  for (int field = 3; field <= 22 && *at != '\0'; ++field) {
    while (*at == ' ') ++at;
    if (field == 22) break;
    while (*at != ' ' && *at != '\0') ++at;
  }
  char* end = nullptr;
  const unsigned long long tick = std::strtoull(at, &end, 10);
  if (end == at) return std::nullopt;
  return tick;
}

std::string executable_of(pid_t pid) {
  std::array<char, 4096> target;
  const std::string link = dir_of(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
  return std::string(target.data(), static_cast<std::size_t>(n));
}

std::string environment_of(pid_t pid) {
  // The '\0' separators stay inside the string, so go by its size, not by c_str().
  return read_file(dir_of(pid) + "/environ");
}

}  // namespace nerb::platform::native::proc
