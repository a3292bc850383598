// What the other processes on a machine cost a run of the suite: the wall time of the agreed
// checks and of the strict profile with no process added and with N sleeping processes added
// (1,500 by default), and, where strace is installed, how many times one run lists every
// process on the system (opens /proc itself). A run that looked through every process for
// each check's leftovers slowed down as the machine filled up.
//   crowded_host [--suite PATH] [N] [-- arguments for every suite run]
//     --suite PATH    measure another build of the suite (one from before a change)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/support/suite_process_posix.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nerb::test::SuiteLaunch;

constexpr int kRunsPerKind = 3;

// The suite measured: this build's unless --suite names another.
fs::path suite_under_test;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "crowded_host: %s\n", what.c_str());
  std::exit(1);
}

// Sleeping processes that end by themselves after 5 minutes, should the benchmark die first.
class Crowd {
 public:
  explicit Crowd(int size) {
    char sleep[] = "sleep";
    char seconds[] = "300";
    char* argv[] = {sleep, seconds, nullptr};
    for (int i = 0; i < size; ++i) {
      pid_t pid = -1;
      if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) {
        die("could not start sleeping process " + std::to_string(i + 1));
      }
      pids_.push_back(pid);
    }
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;
  ~Crowd() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// The median wall time of kRunsPerKind runs with `args`, in seconds.
double median_wall(const std::vector<std::string>& args) {
  std::vector<double> walls;
  for (int i = 0; i < kRunsPerKind; ++i) {
    SuiteLaunch launch;
    launch.program = suite_under_test;
    launch.args = args;
    launch.keep_output = false;
    const nerb::test::SuiteOutcome outcome = nerb::test::run_suite(launch);
    if (!outcome.finished || outcome.status != 0) die("a run of the suite failed");
    walls.push_back(std::chrono::duration<double>(outcome.wall).count());
  }
  std::sort(walls.begin(), walls.end());
  return walls[walls.size() / 2];
}

// How many times a run with `args` opens /proc itself, as strace sees it; -1 without strace.
long whole_table_reads(const std::vector<std::string>& args) {
  const char* strace = nullptr;
  for (const char* candidate : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (::access(candidate, X_OK) == 0) strace = candidate;
  }
  if (strace == nullptr) return -1;
  const nerb::platform::TempDir dir = nerb::platform::TempDir::create("crowded-host");
  const fs::path trace = dir.path() / "trace";
  SuiteLaunch launch;
  launch.program = strace;
  launch.args = {
      "-f", "-qq", "-e", "trace=openat", "-o", trace.string(), suite_under_test.string()};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.keep_output = false;
  if (nerb::test::run_suite(launch).status != 0) die("the traced run of the suite failed");
  const std::string text = nerb::test::read_file(trace);
  long reads = 0;
  for (std::size_t at = text.find("\"/proc\", "); at != std::string::npos;
       at = text.find("\"/proc\", ", at + 1)) {
    ++reads;
  }
  return reads;
}

}  // namespace

int main(int argc, char** argv) {
  int crowd_size = 1500;
  std::vector<std::string> extra;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      extra.assign(argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--suite" && i + 1 < argc) {
      suite_under_test = argv[++i];
      continue;
    }
    crowd_size = std::atoi(argv[i]);
    if (crowd_size <= 0) die("the number of processes to add must be positive");
  }
  if (suite_under_test.empty()) suite_under_test = nerb::test::suite_path();
  struct Kind {
    const char* label;
    std::vector<std::string> args;
  };
  std::vector<Kind> kinds{{"agreed checks", {"--format", "terse"}},
                          {"strict profile", {"--format", "terse", "--strict"}}};
  for (Kind& kind : kinds) kind.args.insert(kind.args.end(), extra.begin(), extra.end());

  std::printf("crowded_host: median wall time of %d runs each\n", kRunsPerKind);
  for (const Kind& kind : kinds) {
    const long reads = whole_table_reads(kind.args);
    const double alone = median_wall(kind.args);
    double crowded = 0;
    {
      const Crowd crowd(crowd_size);
      crowded = median_wall(kind.args);
    }
    std::printf("  %-15s: %.3f s as it is, %.3f s with %d processes added (%+.3f s)", kind.label,
                alone, crowded, crowd_size, crowded - alone);
    if (reads >= 0) {
      std::printf("; every process listed %ld time(s) in one run\n", reads);
    } else {
      std::printf("; no strace to count how often every process is listed\n");
    }
  }
  return 0;
}
