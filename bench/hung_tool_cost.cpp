// What a tool whose `poll --once` never exits costs a whole run of the suite: the wall time of
// the default run and of --strict, with default options, and how many checks ran into the
// time limit. The tool is the reference tool with `--once` dropped from its arguments, so
// every receiver hands out its messages and then waits for more.
//   hung_tool_cost [--suite PATH] [-- arguments for every suite run]
// --suite runs another build of the suite (an older one, for a figure before a change).
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/suite_process_posix.h"

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "hung_tool_cost: %s\n", what.c_str());
  std::exit(1);
}

// The reference tool behind a script that leaves `--once` out of what it hands on.
std::string hung_poll_script() {
  std::ostringstream script;
  script << "#!/bin/sh\n"
            "n=$#\n"
            "while [ \"$n\" -gt 0 ]; do\n"
            "  a=$1; shift; n=$((n - 1))\n"
            "  [ \"$a\" = --once ] || set -- \"$@\" \"$a\"\n"
            "done\n"
            "exec '"
         << nerb::test::reference_tool_path().string() << "' \"$@\"\n";
  return script.str();
}

struct Figures {
  double wall_s = 0;
  int status = -1;
  int checks = 0;
  int timed_out = 0;
  double longest_s = 0;
};

Figures run_once(const std::filesystem::path& suite, const std::vector<std::string>& args) {
  nerb::test::SuiteLaunch launch{args, {}, {}};
  launch.program = suite;
  nerb::test::SuiteProcess process(launch);
  const nerb::test::SuiteOutcome outcome = process.finish(std::chrono::seconds(1200));
  if (!outcome.finished) die("the suite was still running after 1200 s");
  Figures figures;
  figures.wall_s = std::chrono::duration<double>(outcome.wall).count();
  figures.status = outcome.status;
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object() || event.value("type", "") != "test") continue;
    const std::string kind = event.value("event", "");
    if (kind != "ok" && kind != "failed") continue;
    ++figures.checks;
    figures.longest_s = std::max(figures.longest_s, event.value("exec_time", 0.0));
    if (event.value("message", "").starts_with("check exceeded the time limit")) {
      ++figures.timed_out;
    }
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path suite = nerb::test::suite_path();
  std::vector<std::string> extra;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--suite" && i + 1 < argc) {
      suite = argv[++i];
    } else if (arg == "--") {
      extra.assign(argv + i + 1, argv + argc);
      break;
    } else {
      die("unknown argument '" + arg + "' (usage: hung_tool_cost [--suite PATH] [-- ARGS])");
    }
  }
  const nerb::test::ScriptTool tool(hung_poll_script());
  std::string shown_extra;
  for (const std::string& arg : extra) shown_extra += " " + arg;
  std::printf("hung tool cost: suite %s; %ld hardware threads; extra arguments:%s\n", suite.c_str(),
              ::sysconf(_SC_NPROCESSORS_ONLN), shown_extra.empty() ? " none" : shown_extra.c_str());
  for (const bool strict : {false, true}) {
    std::vector<std::string> args{"--format", "json", "--tool", tool.path()};
    if (strict) args.push_back("--strict");
    args.insert(args.end(), extra.begin(), extra.end());
    const Figures figures = run_once(suite, args);
    std::printf(
        "  %-9s: %7.1f s wall (goal under 90 s); %d checks, %d ran into the time limit, "
        "longest %.1f s; exit status %d\n",
        strict ? "--strict" : "default", figures.wall_s, figures.checks, figures.timed_out,
        figures.longest_s, figures.status);
  }
  return 0;
}
