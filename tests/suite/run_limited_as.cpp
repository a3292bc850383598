// Runs a program as another user under a limit: `nerb_run_limited_as UID LIMIT PROGRAM
// [ARG...]` gives up root for UID (group UID too, no supplementary groups), sets LIMIT and
// runs PROGRAM in its place. LIMIT is NPROC or nproc=NPROC (that user's processes and
// threads at most: RLIMIT_NPROC, which counts every one the user runs), nofile=N (open
// descriptors, RLIMIT_NOFILE) or as=BYTES (address space, RLIMIT_AS, as `ulimit -v` sets).
// A program of its own, so that a test starts a fresh process instead of forking one that
// has threads.
// Exit codes: PROGRAM's own; 2 bad arguments or the user or limit could not be taken on,
// 127 PROGRAM could not be run.
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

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
  std::string_view spec = argv[2];
  int resource = RLIMIT_NPROC;
  for (const auto& [name, which] :
       {std::pair{"nproc=", RLIMIT_NPROC}, std::pair{"nofile=", RLIMIT_NOFILE},
        std::pair{"as=", RLIMIT_AS}}) {
    if (spec.starts_with(name)) {
      spec.remove_prefix(std::string_view(name).size());
      resource = which;
    }
  }
  const std::optional<unsigned long> limit = number(spec);
  if (!user || !limit) {
    std::fprintf(stderr, "nerb_run_limited_as: '%s' or '%s' is not a number\n", argv[1], argv[2]);
    return 2;
  }
  const rlimit most{static_cast<rlim_t>(*limit), static_cast<rlim_t>(*limit)};
  if (::setrlimit(resource, &most) != 0) {
    std::perror("nerb_run_limited_as: could not set the limit");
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
