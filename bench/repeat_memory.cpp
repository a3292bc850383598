// What --repeat costs as the repetitions grow: the suite's peak resident memory (ru_maxrss),
// wall time and the size of its JSON and JUnit reports for --repeat 1, 8, 32 and 200, against
// the reference tool and against a tool that fails some checks with a message that names its
// sandbox home (a new message every run). Goals: a passing run within 1.5x of one run's peak
// at 200 repetitions; a failing run bounded, not growing with the repetitions beyond a few
// kept runs.
//
//   repeat_memory [--suite PATH] [--times N,N,...] [--all]
//     --suite PATH    measure another build of the suite (one from before a change)
//     --times LIST    the repetition counts (default 1,8,32,200)
//     --all           every check of the suite instead of the few quick ones
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/support/suite_process_posix.h"

namespace {

namespace fs = std::filesystem;
using nerb::test::filled_in;

constexpr double kPassingGoal = 1.5;
// The quick checks measured by default: a whole run of the suite takes seconds, and 200 of
// them would take most of an hour.
const std::vector<std::string> kQuickChecks = {"native_setup", "native_stop_all",
                                               "native_list_empty", "native_session_resume_empty"};

// setup says on stderr where it ran instead of its tag, so native_setup fails with a message
// that quotes its sandbox home; native_stop_all fails the same way every run.
constexpr const char* kFailingTool =
    "case \"$1 $2\" in\n"
    "  'setup '*) '{REFERENCE}' \"$@\" 2>/dev/null; echo \"no tag, in $HOME\" >&2 ;;\n"
    "  'stop --all') echo 'STOPPED_NONE' >&2; exit 3 ;;\n"
    "  *) exec '{REFERENCE}' \"$@\" ;;\n"
    "esac\n";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "repeat_memory: %s\n", what.c_str());
  std::exit(1);
}

struct Figures {
  int status = -1;
  double wall_s = 0;
  double peak_mib = 0;
  double json_kib = 0;
  double junit_kib = 0;
};

Figures measure(const fs::path& suite, const fs::path& tool, unsigned times, bool all,
                const fs::path& scratch) {
  const fs::path junit = scratch / "report.xml";
  std::vector<std::string> args = {"--tool",   tool.string(), "--repeat", std::to_string(times),
                                   "--format", "json",        "--junit",  junit.string()};
  if (!all) {
    args.push_back("--exact");
    args.insert(args.end(), kQuickChecks.begin(), kQuickChecks.end());
  }
  nerb::test::SuiteLaunch launch{args, {}, {}};
  launch.program = suite;
  const nerb::test::SuiteOutcome outcome =
      nerb::test::run_suite(launch, std::chrono::seconds(4 * 3600));
  if (!outcome.finished) die("the suite did not finish");
  Figures figures;
  figures.status = outcome.status;
  figures.wall_s = std::chrono::duration<double>(outcome.wall).count();
  figures.peak_mib = static_cast<double>(outcome.peak_rss_kib) / 1024.0;
  figures.json_kib = static_cast<double>(outcome.out.size()) / 1024.0;
  std::error_code error;
  const auto junit_size = fs::file_size(junit, error);
  figures.junit_kib = error ? -1 : static_cast<double>(junit_size) / 1024.0;
  fs::remove(junit, error);
  return figures;
}

std::vector<unsigned> parse_times(const std::string& list) {
  std::vector<unsigned> times;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    const unsigned long value = std::strtoul(item.c_str(), nullptr, 10);
    if (value == 0) die("--times needs positive counts, got '" + item + "'");
    times.push_back(static_cast<unsigned>(value));
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path suite = nerb::test::suite_path();
  std::vector<unsigned> times = {1, 8, 32, 200};
  bool all = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--suite" && i + 1 < argc) {
      suite = fs::absolute(argv[++i]);
    } else if (arg == "--times" && i + 1 < argc) {
      times = parse_times(argv[++i]);
    } else if (arg == "--all") {
      all = true;
    } else {
      die("usage: repeat_memory [--suite PATH] [--times N,N,...] [--all]");
    }
  }
  const nerb::platform::TempDir scratch = nerb::platform::TempDir::create("nerb-repeat-bench-");
  const fs::path failing = nerb::test::write_tool(
      scratch.path(), "#!/bin/sh\n" + filled_in(kFailingTool, "{REFERENCE}",
                                                nerb::test::reference_tool_path().string()));
  struct Case {
    const char* name;
    fs::path tool;
  };
  const Case cases[] = {{"reference tool", nerb::test::reference_tool_path()},
                        {"failing tool", failing}};

  std::printf("suite: %s\nchecks: %s\n\n", suite.c_str(), all ? "all" : "4 quick ones");
  std::printf("%-15s %7s %5s %9s %10s %7s %10s %10s\n", "tool", "repeat", "exit", "wall s",
              "peak MiB", "x one", "JSON KiB", "JUnit KiB");
  bool goal_met = true;
  for (const Case& c : cases) {
    double one_run_peak = 0;
    for (const unsigned n : times) {
      const Figures f = measure(suite, c.tool, n, all, scratch.path());
      if (n == times.front()) one_run_peak = f.peak_mib;
      const double ratio = one_run_peak > 0 ? f.peak_mib / one_run_peak : 0;
      std::printf("%-15s %7u %5d %9.2f %10.1f %6.2fx %10.1f %10.1f\n", c.name, n, f.status,
                  f.wall_s, f.peak_mib, ratio, f.json_kib, f.junit_kib);
      std::fflush(stdout);
      if (&c == &cases[0] && ratio > kPassingGoal) goal_met = false;
    }
  }
  std::printf("\npassing runs within %.1fx of the first count's peak: %s\n", kPassingGoal,
              goal_met ? "met" : "not met");
  return 0;
}
