// Launch cost of the command runner against a bare spawn-and-wait loop in the same binary:
// the same trivial child, all three standard streams piped, launches interleaved in rounds so
// that both loops see the same machine load. Prints per-launch figures and their ratio.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The least a launch can do: three pipes, spawn, read both outputs to their end, reap.
void bare_launch(const char* program) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  close(in[1]);
  char buffer[4096];
  while (read(out[0], buffer, sizeof buffer) > 0) {
  }
  while (read(err[0], buffer, sizeof buffer) > 0) {
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int launches = argc > 1 ? std::atoi(argv[1]) : 2000;
  const char* program = "/bin/true";
  nerb::platform::prepare_process();
  const nerb::platform::ProcessSpec spec{program, {}, {}, {}};
  constexpr int kRound = 50;
  std::vector<double> bare_rounds, runner_rounds;
  double bare_total = 0, runner_total = 0;
  for (int done = 0; done < launches; done += kRound) {
    auto start = Clock::now();
    for (int i = 0; i < kRound; ++i) bare_launch(program);
    const double bare = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    start = Clock::now();
    for (int i = 0; i < kRound; ++i) nerb::platform::run_to_completion(spec, std::nullopt, nullptr);
    const double runner = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    bare_rounds.push_back(bare / kRound);
    runner_rounds.push_back(runner / kRound);
    bare_total += bare;
    runner_total += runner;
  }
  const int total = static_cast<int>(bare_rounds.size()) * kRound;
  std::printf("runner overhead: %d launches of %s each way, in rounds of %d\n", total, program,
              kRound);
  std::printf("  bare spawn loop : median %8.1f us/launch, mean %8.1f us\n", median(bare_rounds),
              bare_total / total);
  std::printf("  command runner  : median %8.1f us/launch, mean %8.1f us\n", median(runner_rounds),
              runner_total / total);
  std::printf("  ratio runner/bare: median %.3fx, mean %.3fx (goal <= 1.10x)\n",
              median(runner_rounds) / median(bare_rounds), runner_total / bare_total);
  return 0;
}
