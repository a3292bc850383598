// Big output against its floor. The `native_stop_all` check is run by the real suite against
// a flooding tool (flood_tool.cpp: N MiB to each stream, interleaved in 64 KiB chunks, then the
// tag on standard error) and set beside the floor: this same binary in its --floor mode, a
// plain program that starts the flooding tool with both outputs piped, captures them with one
// poll() loop into doubling malloc/realloc buffers and searches standard error for the tag
// once. Each side is measured as a whole child process: wall time on the steady clock, peak
// resident memory from wait4 (ru_maxrss). Both sides are the parent of the flooding tool, and
// both wait for it, so the figures compare like with like. Runs of every kind alternate so
// that noise hits all of them; the best (least) figure of each kind is shown.
//
// The suite is given a bound on what it keeps of a stream just above what the tool writes.
//
// A second case leaves the tag out: the check fails and its message quotes the decoded
// standard error (the reports show its head and tail), written to /dev/null by the default
// report and by the JSON report. Its budget is the floor's peak (the captured bytes and a
// process) plus one decoded copy of standard error.
//
//   big_output [--runs N] [--sizes MIB[,MIB...]] [--no-failing]
//     --runs N      runs of each kind, default 5
//     --sizes LIST  MiB per stream, default 64,512 (e.g. --sizes 8 --runs 2 for a quick look)
//     --no-failing  leave out the failing case
//   big_output --floor TOOL   the floor itself (started by the benchmark)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/suite_process_posix.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTag = "STOPPED:all";
constexpr std::size_t kMiB = 1024 * 1024;
constexpr double kWallGoal = 1.25;
constexpr double kPeakGoal = 1.10;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "big_output: %s\n", what.c_str());
  std::exit(1);
}

// ---- the floor ----

// A byte buffer that doubles, grown with realloc.
struct Buffer {
  char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  // Room for at least `room` more bytes.
  void reserve_more(std::size_t room) {
    if (capacity - size >= room) return;
    std::size_t grown = std::max<std::size_t>(capacity * 2, 64 * 1024);
    while (grown - size < room) grown *= 2;
    char* moved = static_cast<char*>(std::realloc(data, grown));
    if (moved == nullptr) die("out of memory");
    data = moved;
    capacity = grown;
  }
};

// Starts the tool as `TOOL stop --all` with this process's environment, captures both outputs
// whole, and searches standard error once. Exit 0: the tool exited 0 and the tag is there; 1:
// it is not (or the tool failed); 4: the captured sizes are not what FLOOD_MIB asked for.
int run_floor(const char* tool) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) die("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  char stop[] = "stop";
  char all[] = "--all";
  char* argv[] = {const_cast<char*>(tool), stop, all, nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, tool, &actions, nullptr, argv, environ) != 0) die("cannot start tool");
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);

  constexpr std::size_t kRead = 64 * 1024;
  std::array<Buffer, 2> buffers;
  std::array<pollfd, 2> fds{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      die("poll failed");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      Buffer& buffer = buffers[i];
      buffer.reserve_more(kRead);
      const ssize_t n = ::read(fds[i].fd, buffer.data + buffer.size, buffer.capacity - buffer.size);
      if (n > 0) {
        buffer.size += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) die("waitpid failed");
  }
  const bool found = buffers[1].size > 0 && ::memmem(buffers[1].data, buffers[1].size, kTag.data(),
                                                     kTag.size()) != nullptr;

  const char* mib_text = std::getenv("FLOOD_MIB");
  const std::size_t expected =
      (mib_text != nullptr ? std::strtoul(mib_text, nullptr, 10) : 64) * kMiB;
  if (buffers[0].size != expected || buffers[1].size < expected ||
      buffers[1].size > expected + kTag.size() + 1) {
    return 4;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && found ? 0 : 1;
}

// ---- measuring a child ----

struct Measure {
  double wall_s = 0;
  double peak_mib = 0;
};

// Runs `launch` with its outputs on the null device and takes its wall time and peak resident
// memory. Dies unless it ends with `expected_status`.
Measure measure(nerb::test::SuiteLaunch launch, long mib, bool tag, int expected_status) {
  launch.keep_output = false;
  launch.overrides = {{"FLOOD_MIB", std::to_string(mib)}};
  // The suite's bound on what it keeps of a stream, just above what the tool writes: the
  // whole stream is read and judged, and the bound's own cost is in the figures.
  if (launch.program.empty()) {
    launch.args.insert(launch.args.end(), {"--output-limit", std::to_string(mib + 1)});
  }
  if (tag) {
    launch.removals = {"FLOOD_NO_TAG"};
  } else {
    launch.overrides.push_back({"FLOOD_NO_TAG", "1"});
  }
  const nerb::test::SuiteOutcome outcome = nerb::test::run_suite(launch);
  if (outcome.status != expected_status) {
    std::string line = launch.program.empty() ? "the suite" : launch.program.string();
    for (const std::string& arg : launch.args) line += " " + arg;
    die("a run with FLOOD_MIB=" + std::to_string(mib) + (tag ? "" : " FLOOD_NO_TAG=1") +
        " ended with status " + std::to_string(outcome.status) + ", not " +
        std::to_string(expected_status) + ": " + line);
  }
  Measure result;
  result.wall_s = std::chrono::duration<double>(outcome.wall).count();
  result.peak_mib = static_cast<double>(outcome.peak_rss_kib) / 1024.0;  // KiB on Linux
  return result;
}

// The best (least) figures of several runs of one kind.
struct Best {
  double wall_s = std::numeric_limits<double>::infinity();
  double peak_mib = std::numeric_limits<double>::infinity();
  void add(const Measure& m) {
    wall_s = std::min(wall_s, m.wall_s);
    peak_mib = std::min(peak_mib, m.peak_mib);
  }
};

struct SizeFigures {
  long mib = 0;
  Best floor, suite;                 // tag present: the check passes
  Best floor_failing, pretty, json;  // no tag: the check fails
};

const char* verdict(bool met) {
  return met ? "met" : "NOT met";
}

std::vector<long> parse_sizes(const std::string& text) {
  std::vector<long> sizes;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    char* end = nullptr;
    const long mib = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || mib < 0)
      die("--sizes needs MiB counts, not '" + text + "'");
    sizes.push_back(mib);
    start = comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--floor") return run_floor(argv[2]);

  int runs = 5;
  std::vector<long> sizes{64, 512};
  bool failing = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs < 1) die("--runs needs a positive whole number");
    } else if (arg == "--sizes" && i + 1 < argc) {
      sizes = parse_sizes(argv[++i]);
    } else if (arg == "--no-failing") {
      failing = false;
    } else {
      die("usage: big_output [--runs N] [--sizes MIB[,MIB...]] [--no-failing]");
    }
  }

  const std::string suite = nerb::test::suite_path().string();
  const std::string tool = NERB_FLOOD_TOOL_PATH;
  const nerb::test::SuiteLaunch floor{{"--floor", tool}, {}, {}, BIG_OUTPUT_PATH};
  const nerb::test::SuiteLaunch checked{
      {"--exact", "native_stop_all", "--tool", tool, "--test-threads", "1"}, {}, {}};
  nerb::test::SuiteLaunch json = checked;
  json.args.insert(json.args.end(), {"--format", "json"});

  std::vector<SizeFigures> figures;
  for (long mib : sizes) figures.push_back(SizeFigures{mib, {}, {}, {}, {}, {}});
  // The two processes failing with nothing captured: what the suite is bigger by as a program
  // when it reports a failure.
  Best bare_floor, bare_suite;
  for (int run = 0; run < runs; ++run) {
    if (failing) {
      bare_floor.add(measure(floor, 0, false, 1));
      bare_suite.add(measure(checked, 0, false, 1));
    }
    for (SizeFigures& size : figures) {
      size.floor.add(measure(floor, size.mib, true, 0));
      size.suite.add(measure(checked, size.mib, true, 0));
      if (!failing) continue;
      size.floor_failing.add(measure(floor, size.mib, false, 1));
      size.pretty.add(measure(checked, size.mib, false, 1));
      size.json.add(measure(json, size.mib, false, 1));
    }
    std::fprintf(stderr, "big_output: round %d of %d done\n", run + 1, runs);
  }

  std::printf(
      "big output: the native_stop_all check against a tool writing N MiB to each stream; best "
      "of %d runs of each kind, interleaved; %ld hardware threads\n",
      runs, ::sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("  suite: %s\n  tool : %s\n\n", suite.c_str(), tool.c_str());
  std::printf("check passes (tag present); goals: wall <= %.2fx floor, peak <= %.2fx floor\n",
              kWallGoal, kPeakGoal);
  std::printf(
      "| MiB/stream | floor wall | suite wall | ratio | goal | floor peak | suite peak | "
      "ratio | goal | suite extra |\n");
  std::printf("|---:|---:|---:|---:|---|---:|---:|---:|---|---:|\n");
  for (const SizeFigures& size : figures) {
    const double wall_ratio = size.suite.wall_s / size.floor.wall_s;
    const double peak_ratio = size.suite.peak_mib / size.floor.peak_mib;
    const double extra = size.suite.peak_mib - size.floor.peak_mib;
    std::printf(
        "| %ld | %.3f s | %.3f s | %.2fx | %s | %.1f MiB | %.1f MiB | %.2fx | %s | %+.1f MiB",
        size.mib, size.floor.wall_s, size.suite.wall_s, wall_ratio,
        verdict(wall_ratio <= kWallGoal), size.floor.peak_mib, size.suite.peak_mib, peak_ratio,
        verdict(peak_ratio <= kPeakGoal), extra);
    if (size.mib > 0) std::printf(" (%.2f streams)", extra / static_cast<double>(size.mib));
    std::printf(" |\n");
  }

  if (failing) {
    std::printf(
        "\ncheck fails (no tag), its message quotes the decoded stderr; reports to "
        "/dev/null.\ngoal: suite peak <= captured bytes + one decoded copy; budget measured as "
        "the failing floor's peak (captured bytes + a process) + N MiB (one decoded copy) + "
        "%.1f MiB (the suite's own size over the floor's, both failing with nothing captured)\n",
        std::max(0.0, bare_suite.peak_mib - bare_floor.peak_mib));
    std::printf(
        "| MiB/stream | 3N MiB | floor peak | budget | floor wall | pretty wall | pretty "
        "peak | vs budget | goal | json wall | json peak | vs budget | goal |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---|\n");
    for (const SizeFigures& size : figures) {
      const double budget = size.floor_failing.peak_mib + static_cast<double>(size.mib) +
                            std::max(0.0, bare_suite.peak_mib - bare_floor.peak_mib);
      std::printf(
          "| %ld | %ld MiB | %.1f MiB | %.1f MiB | %.3f s | %.3f s | %.1f MiB | %.2fx | %s | %.3f "
          "s | %.1f MiB | %.2fx | %s |\n",
          size.mib, 3 * size.mib, size.floor_failing.peak_mib, budget, size.floor_failing.wall_s,
          size.pretty.wall_s, size.pretty.peak_mib, size.pretty.peak_mib / budget,
          verdict(size.pretty.peak_mib <= budget), size.json.wall_s, size.json.peak_mib,
          size.json.peak_mib / budget, verdict(size.json.peak_mib <= budget));
    }
  }
  return 0;
}
