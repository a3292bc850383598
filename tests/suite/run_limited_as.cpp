// Runs a program as another user under a process limit: `nerb_run_limited_as UID NPROC
// PROGRAM [ARG...]` gives up root for UID (group UID too, no supplementary groups), allows
// that user NPROC processes and threads at most (RLIMIT_NPROC, which counts every one the
// user runs) and runs PROGRAM in its place. A program of its own, so that a test starts a
// fresh process instead of forking one that has threads.
// Exit codes: PROGRAM's own; 2 bad arguments or the user or limit could not be taken on,
// 127 PROGRAM could not be run.
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

std::optional<unsigned long> number(std::string_view text) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: nerb_run_limited_as UID NPROC PROGRAM [ARG...]\n");
    return 2;
  }
  const std::optional<unsigned long> user = number(argv[1]);
  const std::optional<unsigned long> limit = number(argv[2]);
  if (!user || !limit) {
    std::fprintf(stderr, "nerb_run_limited_as: '%s' or '%s' is not a number\n", argv[1], argv[2]);
    return 2;
  }
  const rlimit processes{static_cast<rlim_t>(*limit), static_cast<rlim_t>(*limit)};
  if (::setrlimit(RLIMIT_NPROC, &processes) != 0) {
    std::perror("nerb_run_limited_as: could not set the process limit");
    return 2;
  }
  const auto id = static_cast<uid_t>(*user);
  if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(id)) != 0 || ::setuid(id) != 0) {
    std::perror("nerb_run_limited_as: could not become the user");
    return 2;
  }
  ::execv(argv[3], argv + 3);
  std::perror("nerb_run_limited_as: could not run the program");
  return 127;
}
