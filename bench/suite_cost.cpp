// What a run of the whole suite costs. (a) Wall time of the 22-check run against its floor,
// the deferred-send check run alone: that check cannot take less than 2 s (500 ms settle and
// 1500 ms quiet period, plus its own launches), so no run of the suite can either. Runs of
// both kinds alternate so that both see the same machine load; the per-check durations of
// the median full run show the critical path. (b) The suite's peak memory (ru_maxrss), on
// the full run and on one against a tool whose `stop --all` writes 64 MiB to each stream.
//   suite_cost [runs per kind, default 5] [-- arguments for every suite run]
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/suite_process_posix.h"

namespace {

constexpr const char* kFloorCheck = "deferred_send_does_not_wake_idle_poll";

struct SuiteRun {
  double wall_s = 0;
  long max_rss_kib = 0;
  int status = -1;
  std::string out;
  std::vector<std::pair<double, std::string>> durations;  // exec_time, name
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "suite_cost: %s\n", what.c_str());
  std::exit(1);
}

// Runs the suite with `args` to its end and keeps its wall time, peak memory and the
// durations its JSON report gives.
SuiteRun run_suite(const std::vector<std::string>& args) {
  const nerb::test::SuiteOutcome outcome = nerb::test::run_suite({args, {}, {}});
  SuiteRun run;
  run.wall_s = std::chrono::duration<double>(outcome.wall).count();
  run.max_rss_kib = outcome.peak_rss_kib;
  run.status = outcome.status;
  run.out = outcome.out;
  const std::string& err_text = outcome.err;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object() || event.value("type", "") != "test") continue;
    const std::string kind = event.value("event", "");
    if (kind == "ok" || kind == "failed") {
      run.durations.emplace_back(event.value("exec_time", 0.0), event.value("name", ""));
    }
  }
  if (run.status != 0) {
    std::fprintf(stderr, "suite_cost: a run ended with status %d\n%s%s", run.status,
                 run.out.c_str(), err_text.c_str());
  }
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A tool that floods on `stop --all` and hands everything else to the reference tool.
std::string flooding_script() {
  std::ostringstream script;
  script << "#!/bin/sh\n"
            "if [ \"$*\" = \"stop --all\" ]; then\n"
            "  head -c 67108864 /dev/zero | tr '\\0' x &\n"
            "  { head -c 67108864 /dev/zero | tr '\\0' x; echo STOPPED:all; } >&2\n"
            "  wait; exit 0\n"
            "fi\n"
            "exec '"
         << nerb::test::reference_tool_path().string() << "' \"$@\"\n";
  return script.str();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::string> extra;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      extra.assign(argv + i + 1, argv + argc);
      break;
    }
    runs = std::atoi(argv[i]);
    if (runs < 1) die("the number of runs must be a positive whole number, not '" + arg + "'");
  }
  std::vector<std::string> full_args{"--format", "json"};
  full_args.insert(full_args.end(), extra.begin(), extra.end());
  std::vector<std::string> floor_args = full_args;
  floor_args.insert(floor_args.end(), {"--exact", kFloorCheck});

  std::vector<SuiteRun> full_runs;
  std::vector<double> full_walls, floor_walls;
  for (int i = 0; i < runs; ++i) {
    full_runs.push_back(run_suite(full_args));
    full_walls.push_back(full_runs.back().wall_s);
    floor_walls.push_back(run_suite(floor_args).wall_s);
  }
  const double full = median(full_walls);
  const double floor = median(floor_walls);
  std::string shown_extra = extra.empty() ? " none" : "";
  for (const std::string& arg : extra) shown_extra += " " + arg;
  std::printf(
      "suite cost: %d runs of each kind, alternating; %ld hardware threads; extra "
      "arguments:%s\n",
      runs, ::sysconf(_SC_NPROCESSORS_ONLN), shown_extra.c_str());
  std::printf("  full run (22 checks)  : median %.3f s (min %.3f, max %.3f)\n", full,
              *std::min_element(full_walls.begin(), full_walls.end()),
              *std::max_element(full_walls.begin(), full_walls.end()));
  std::printf("  floor (%s alone): median %.3f s (min %.3f, max %.3f)\n", kFloorCheck, floor,
              *std::min_element(floor_walls.begin(), floor_walls.end()),
              *std::max_element(floor_walls.begin(), floor_walls.end()));
  std::printf("  ratio full/floor      : %.3fx (goal <= 1.10x)\n", full / floor);

  // The full run whose wall time is the median, check by check, longest first.
  SuiteRun median_run = full_runs.front();
  for (const SuiteRun& run : full_runs) {
    if (run.wall_s == full) median_run = run;
  }
  std::sort(median_run.durations.rbegin(), median_run.durations.rend());
  std::printf("  checks of the median full run, longest first (exec_time):\n");
  for (const auto& [seconds, name] : median_run.durations) {
    std::printf("    %7.3f s  %s\n", seconds, name.c_str());
  }

  long full_rss = 0;
  for (const SuiteRun& run : full_runs) full_rss = std::max(full_rss, run.max_rss_kib);
  const nerb::test::ScriptTool flooding(flooding_script());
  std::vector<std::string> flood_args = full_args;
  flood_args.insert(flood_args.end(), {"--tool", flooding.path()});
  const SuiteRun flood = run_suite(flood_args);
  std::printf("peak memory of the suite (ru_maxrss):\n");
  std::printf("  full run, reference tool        : %8.1f MiB (largest of %d runs)\n",
              full_rss / 1024.0, runs);
  std::printf("  full run, stop --all floods 2x64 MiB: %8.1f MiB (status %d, %.2f s)\n",
              flood.max_rss_kib / 1024.0, flood.status, flood.wall_s);
  return 0;
}
