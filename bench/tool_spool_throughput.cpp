// Spool throughput of the tool: N deliveries into a perch with no receiver, then one
// `poll --once` that drains them all. Usage: tool_spool_throughput [N] (default 1000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>

#include "bench/tool_bench_home.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

int run(int count) {
  nerb::bench::ToolBenchHome home;
  home.must({"setup", "bench"});

  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    // must() returns only after the tool has exited, so messages enter the spool one after
    // another, and each delivery's time includes a whole process launch.
    home.must({"deliver", "bench", "sender"}, "message " + std::to_string(i) + "\n");
  }
  const Clock::time_point delivered = Clock::now();
  const auto drain = home.must({"poll", "bench", "--once"});
  const Clock::time_point drained = Clock::now();

  // Every message once, in order.
  int seen = 0;
  bool in_order = true;
  std::size_t pos = 0;
  const std::string tag = "__REPLY_TO__:sender\n";
  // Rebuilds the text expected for message `seen` and compares it at `pos`, which advances only
  // past full matches and so never exceeds the output's size. At the end of the output the
  // comparison is with an empty rest, which differs and ends the loop.
  for (;;) {
    const std::string body = "message " + std::to_string(seen) + "\n";
    if (drain.out.view().compare(pos, body.size() + tag.size(), body + tag) != 0) break;
    pos += body.size() + tag.size();
    ++seen;
  }
  // Bytes left after the last match mean something unexpected followed. If the output held
  // messages 0 and 2, `seen` would stop at 1 and the rest would clear the flag.
  if (pos != drain.out.size()) in_order = false;

  const double deliver_s = seconds_between(start, delivered);
  const double drain_s = seconds_between(delivered, drained);
  std::printf("%d deliveries: %.2f s, %.0f messages/s (%.2f ms each)\n", count, deliver_s,
              count / deliver_s, 1000 * deliver_s / count);
  std::printf("one poll --once drained %d messages: %.3f s, %.0f messages/s\n", seen, drain_s,
              seen / drain_s);
  std::printf("lost: %d, out of order or extra output: %s\n", count - seen,
              in_order ? "no" : "yes");
  return seen == count && in_order ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  nerb::platform::prepare_process();
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  try {
    // atoi yields 0 for text that is not a number, so such input, zero and negatives all fall back
    // to 1000, which also keeps the divisions by `count` valid.
    return run(count > 0 ? count : 1000);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tool_spool_throughput: %s\n", error.what());
    return 1;
  }
}
