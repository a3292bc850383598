// Wake latency of the tool: from the start of a `deliver` to the first byte that a waiting
// `poll` receiver writes. Usage: tool_wake_latency [ROUNDS] (default 200).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/tool_bench_home.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// One receiver serves all rounds. In each, a second thread runs the deliver command while this one
// blocks on the receiver's output, so the first byte is timed as it is read and not after the
// command has ended.
int run(int rounds) {
  nerb::bench::ToolBenchHome home;
  auto receiver = nerb::platform::Child::spawn(home.spec({"poll", "bench", "--setup"}), nullptr);
  auto out = receiver.take_stdout();
  // The appearance of wake.port is taken as the sign that the receiver is up; timing begins only
  // after it, so the receiver's own start stays out of the first round.
  if (!out || !nerb::bench::wait_for_file(home.perch_dir("bench") / "wake.port",
                                          std::chrono::seconds(30))) {
    receiver.terminate();
    std::fprintf(stderr, "the receiver did not start\n");
    return 1;
  }

  std::vector<double> wake_ms;
  std::vector<double> deliver_ms;
  std::vector<char> buffer(65536);
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string body = "round " + std::to_string(round) + "\n";
    const std::string expected = body + "__REPLY_TO__:sender\n";
    // Taken before the thread is created, so both figures of a round share one origin and include
    // the launch of the deliver command.
    const Clock::time_point start = Clock::now();
    Clock::time_point delivered;
    int exit_code = -1;
    // The thread writes `exit_code` and `delivered` without a lock; this thread reads them only
    // after the join, which orders the accesses.
    std::thread sender([&] {
      exit_code = nerb::platform::run_to_completion(home.spec({"deliver", "bench", "sender"}), body,
                                                    nullptr)
                      .status.code;
      delivered = Clock::now();
    });
    std::string got;
    Clock::time_point first_byte;
    // A read may return just part of a message, so reading goes on until the expected length is
    // reached: 8 + 20 = 28 bytes in round 0. A read of zero bytes means the stream has ended.
    while (got.size() < expected.size()) {
      const std::size_t n = out->read_some(buffer);
      if (n == 0) break;
      // `got` is empty only until the first chunk is appended, so the time is taken once per
      // round.
      if (got.empty()) first_byte = Clock::now();
      got.append(buffer.data(), n);
    }
    sender.join();
    // A failed round adds to neither list, so the percentiles describe successful rounds only and
    // the two lists keep equal length.
    if (exit_code != 0 || got != expected) {
      ++failures;
      continue;
    }
    wake_ms.push_back(ms_between(start, first_byte));
    deliver_ms.push_back(ms_between(start, delivered));
  }

  // The receiver outlives the rounds, so it is told to stop before the wait for its exit. Doing
  // this first also keeps it from running beside the baseline launches.
  home.must({"stop", "bench"});
  receiver.wait();

  // What starting the tool costs on this machine at all, for reading the figures above.
  std::vector<double> start_ms;
  for (int round = 0; round < rounds; ++round) {
    const Clock::time_point start = Clock::now();
    nerb::platform::run_to_completion(home.spec({"--help"}), std::nullopt, nullptr);
    start_ms.push_back(ms_between(start, Clock::now()));
  }

  using nerb::bench::percentile;
  std::printf("wake latency, deliver start -> receiver's first byte, %zu rounds:\n",
              wake_ms.size());
  // A fraction of 1.0 selects the last sorted sample, the maximum. With no successful round,
  // percentile() returns 0 for each figure.
  std::printf("  p50 %.2f ms   p99 %.2f ms   max %.2f ms\n", percentile(wake_ms, 0.5),
              percentile(wake_ms, 0.99), percentile(wake_ms, 1.0));
  std::printf("deliver command, start -> exit:\n  p50 %.2f ms   p99 %.2f ms\n",
              percentile(deliver_ms, 0.5), percentile(deliver_ms, 0.99));
  std::printf("baseline, nerb --help start -> exit:\n  p50 %.2f ms   p99 %.2f ms\n",
              percentile(start_ms, 0.5), percentile(start_ms, 0.99));
  std::printf("failed rounds: %d\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  nerb::platform::prepare_process();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  try {
    return run(rounds > 0 ? rounds : 200);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tool_wake_latency: %s\n", error.what());
    return 1;
  }
}
