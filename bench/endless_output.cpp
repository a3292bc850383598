// What a tool that writes without end costs the suite: peak resident memory (ru_maxrss), wall
// time, the size of the JSON and JUnit reports, and what is left behind (sandbox homes in the
// suite's temporary folder, processes the tool started). Three cases, each against a tool
// written here as a shell script that records the id of every process it starts:
//   one check   native_setup against a tool that writes "y" lines to standard output
//               without end, with --timeout 10
//   whole suite the same tool under every check, JSON on standard output and --junit
//   receivers   every `poll` (the receivers) writes without end to both streams; every other
//               command is the reference tool; the whole suite, pretty report
// Goals: one check under 512 MiB, reports under 64 MiB each, the receivers' run under 1 GiB,
// each within its time limit plus a few seconds, nothing left behind.
//
//   endless_output [--suite PATH] [--timeout SECS]
//     --suite PATH    measure another build of the suite (one from before a change)
//     --timeout SECS  the suite's --timeout for the whole-suite cases (default 10)
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/support/suite_process_posix.h"

namespace {

namespace fs = std::filesystem;
using nerb::test::filled_in;

constexpr double kOneCheckGoalMib = 512;
constexpr double kReportGoalMib = 64;
constexpr double kReceiversGoalMib = 1024;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "endless_output: %s\n", what.c_str());
  std::exit(1);
}

// Writes y lines to standard output without end, under every command line.
constexpr const char* kYes = "echo $$ >> '{PIDS}'\nexec yes\n";
// The receivers write to both streams without end; everything else is the reference tool.
constexpr const char* kFloodingReceivers =
    "case \"$1\" in\n"
    "  poll) yes & echo $! >> '{PIDS}'; echo $$ >> '{PIDS}'; exec yes >&2 ;;\n"
    "  *) exec '{REFERENCE}' \"$@\" ;;\n"
    "esac\n";

struct Figures {
  bool finished = false;
  int status = -1;
  double wall_s = 0;
  double peak_mib = 0;
  double json_mib = -1;   // < 0: not written
  double junit_mib = -1;  // < 0: not written
  std::size_t homes_left = 0;
  std::size_t processes_left = 0;
};

std::size_t still_running(const fs::path& pids) {
  std::ifstream in(pids);
  std::size_t running = 0;
  for (pid_t pid; in >> pid;) {
    if (::kill(pid, 0) == 0) {
      ++running;
      ::kill(pid, SIGKILL);  // the benchmark leaves nothing either
    }
  }
  return running;
}

double mebibytes(std::uintmax_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

Figures measure(const fs::path& suite, const std::string& body, std::vector<std::string> args,
                bool json, std::chrono::seconds bound) {
  const nerb::platform::TempDir work = nerb::platform::TempDir::create("nerb-endless-");
  const fs::path temp = work.path() / "tmp";
  fs::create_directory(temp);
  const fs::path pids = work.path() / "pids";
  const std::string script = filled_in(filled_in(body, "{PIDS}", pids.string()), "{REFERENCE}",
                                       nerb::test::reference_tool_path().string());
  const fs::path tool = nerb::test::write_tool(work.path(), "#!/bin/sh\n" + script);
  const fs::path junit = work.path() / "report.xml";
  args.insert(args.begin(), {"--tool", tool.string()});
  if (json) args.insert(args.end(), {"--format", "json", "--junit", junit.string()});

  nerb::test::SuiteLaunch launch{args, {{"TMPDIR", temp.string()}}, {}, suite};
  launch.keep_output = json;
  nerb::test::SuiteProcess process(launch);
  const nerb::test::SuiteOutcome outcome = process.finish(bound);
  Figures figures;
  figures.finished = outcome.finished;
  figures.status = outcome.status;
  figures.wall_s = std::chrono::duration<double>(outcome.wall).count();
  figures.peak_mib = static_cast<double>(outcome.peak_rss_kib) / 1024.0;
  if (json) {
    figures.json_mib = mebibytes(outcome.out.size());
    std::error_code error;
    const std::uintmax_t size = fs::file_size(junit, error);
    if (!error) figures.junit_mib = mebibytes(size);
  }
  figures.homes_left = nerb::test::entries_of(temp).size();
  figures.processes_left = still_running(pids);
  return figures;
}

const char* verdict(bool met) {
  return met ? "met" : "MISSED";
}

std::string size_text(double mib) {
  if (mib < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", mib);
  return text;
}

void print_row(const char* name, const Figures& f, double peak_goal, double time_goal_s) {
  const bool reports_met = f.json_mib <= kReportGoalMib && f.junit_mib <= kReportGoalMib;
  std::printf("| %s | %s | %.2f s | %.1f MiB (%s) | %s | %s | %s | %zu | %zu | %s |\n", name,
              f.finished ? std::to_string(f.status).c_str() : "killed", f.wall_s, f.peak_mib,
              verdict(f.peak_mib <= peak_goal), size_text(f.json_mib).c_str(),
              size_text(f.junit_mib).c_str(), f.json_mib < 0 ? "-" : verdict(reports_met),
              f.homes_left, f.processes_left, verdict(f.finished && f.wall_s <= time_goal_s));
}

}  // namespace

int main(int argc, char** argv) {
  fs::path suite = nerb::test::suite_path();
  int timeout_s = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--suite" && i + 1 < argc) {
      suite = argv[++i];
    } else if (arg == "--timeout" && i + 1 < argc) {
      timeout_s = std::atoi(argv[++i]);
    } else {
      die("usage: endless_output [--suite PATH] [--timeout SECS]");
    }
  }
  const std::string timeout = std::to_string(timeout_s);
  // A run that is not over well after every check's limit is killed and said so.
  const std::chrono::seconds bound(60 + 6 * timeout_s);

  std::printf(
      "endless output: the suite against tools that write without end; %ld hardware "
      "threads\n  suite: %s\n\n",
      ::sysconf(_SC_NPROCESSORS_ONLN), suite.c_str());
  std::printf(
      "| case | exit | wall | peak (goal) | JSON | JUnit | reports | homes left | "
      "processes left | in time |\n|---|---:|---:|---:|---:|---:|---|---:|---:|---|\n");
  std::fflush(stdout);
  const Figures one =
      measure(suite, kYes, {"--exact", "native_setup", "--timeout", "10"}, true, bound);
  print_row("one check", one, kOneCheckGoalMib, 10 + 5);
  std::fflush(stdout);
  const Figures whole = measure(suite, kYes, {"--timeout", timeout}, true, bound);
  // Checks run in parallel: the run takes at most (checks / threads) limits, far less when
  // each check ends at its first run.
  print_row("whole suite", whole, kReceiversGoalMib, 22.0 * (timeout_s + 5));
  std::fflush(stdout);
  const Figures receivers =
      measure(suite, kFloodingReceivers, {"--timeout", timeout}, false, bound);
  print_row("receivers flood both streams", receivers, kReceiversGoalMib, 22.0 * (timeout_s + 5));
  return 0;
}
