// What a run of the suite holds of the machine at its peak: its address space (VmPeak) and
// the most threads it had at once, sampled from /proc every millisecond, for the strict
// profile at 15 test threads against the reference tool (Linux). The machine's limits
// (a process limit that counts threads, an address-space limit) are met against these.
//   suite_footprint [--suite PATH] [--runs N] [-- arguments for every suite run]
//     --suite PATH    measure another build of the suite (one from before a change)
//     --runs N        runs measured (default 3); the largest figures are printed
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/suite_process_posix.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "suite_footprint: %s\n", what.c_str());
  std::exit(1);
}

struct Sample {
  long vm_peak_kib = 0;
  long threads = 0;
};

// VmPeak and Threads of a live process; zeros once it has exited.
Sample sample(pid_t pid) {
  Sample figures;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmPeak:", 0) == 0) figures.vm_peak_kib = std::atol(line.c_str() + 7);
    if (line.rfind("Threads:", 0) == 0) figures.threads = std::atol(line.c_str() + 8);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path suite = nerb::test::suite_path();
  int runs = 3;
  std::vector<std::string> extra;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--suite" && i + 1 < argc) {
      suite = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--") {
      extra.assign(argv + i + 1, argv + argc);
      break;
    } else {
      die("unknown argument '" + arg + "'");
    }
  }
  std::vector<std::string> args = {"--tool",   nerb::test::reference_tool_path().string(),
                                   "--strict", "--test-threads",
                                   "15",       "-q"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::printf("suite: %s\n", suite.c_str());
  Sample most;
  double slowest_s = 0;
  for (int run = 1; run <= runs; ++run) {
    nerb::test::SuiteLaunch launch{args, {}, {}};
    launch.program = suite;
    launch.keep_output = false;
    nerb::test::SuiteProcess process(launch);
    Sample peak;
    while (process.running()) {
      const Sample now = sample(process.pid());
      peak.vm_peak_kib = std::max(peak.vm_peak_kib, now.vm_peak_kib);
      peak.threads = std::max(peak.threads, now.threads);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const nerb::test::SuiteOutcome outcome = process.finish(std::chrono::seconds(600));
    if (!outcome.finished) die("the suite did not finish");
    const double wall_s = std::chrono::duration<double>(outcome.wall).count();
    std::printf("run %d: exit %d, %.2f s, VmPeak %.1f MiB, at most %ld threads\n", run,
                outcome.status, wall_s, static_cast<double>(peak.vm_peak_kib) / 1024.0,
                peak.threads);
    most.vm_peak_kib = std::max(most.vm_peak_kib, peak.vm_peak_kib);
    most.threads = std::max(most.threads, peak.threads);
    slowest_s = std::max(slowest_s, wall_s);
  }
  std::printf(
      "--strict at 15 test threads, largest of %d runs: VmPeak %.1f MiB, %ld threads, "
      "%.2f s\n",
      runs, static_cast<double>(most.vm_peak_kib) / 1024.0, most.threads, slowest_s);
  return 0;
}
