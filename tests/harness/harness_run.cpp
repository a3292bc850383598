/*
 * Runs the harness in this process on a table of fake checks and turns what it printed back into
 * values a test can compare. run_on gathers the status and both streams; a JSON report then goes
 * through lines_of, json_lines and finish_events, each built on the one before.
 */
#include "tests/harness/harness_run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "harness/check_entry.h"
#include "harness/harness.h"

namespace nerb::test {

HarnessRun run_on(std::span<const harness::CheckEntry> table, const std::vector<std::string>& args,
                  const harness::TerminalInfo& terminal,
                  const std::vector<platform::EnvVar>& environment) {
  std::ostringstream out;
  std::ostringstream err;
  HarnessRun run;
  harness::InterruptGate gate;
  run.status = harness::run_harness(table, args, std::filesystem::path(kFakeToolPath), out, err,
                                    gate, terminal, {}, environment);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// A final line end adds no empty line, so "a\nb\n" gives two lines, but an empty line in the
// middle is kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::vector<nlohmann::json> json_lines(const std::string& out) {
  std::vector<nlohmann::json> parsed;
  for (const std::string& line : lines_of(out)) {
    try {
      parsed.push_back(nlohmann::json::parse(line));
    } catch (const nlohmann::json::exception& e) {
      // The failure is recorded without ending the loop, so later lines are still parsed, but the
      // result is then shorter than the text.
      ADD_FAILURE() << "not a JSON line: " << line << " (" << e.what() << ")";
    }
  }
  return parsed;
}

std::map<std::string, std::vector<nlohmann::json>> finish_events(const std::string& out) {
  std::map<std::string, std::vector<nlohmann::json>> events;
  for (const nlohmann::json& event : json_lines(out)) {
    if (event.value("type", "") == "test" && event.value("event", "") != "started") {
      // Events gather in a list under their name, so a check reported twice shows as two entries
      // instead of one overwriting the other.
      events[event.at("name").get<std::string>()].push_back(event);
    }
  }
  return events;
}

harness::CheckEntry entry(std::string_view name, harness::CheckFn fn) {
  harness::CheckEntry e;
  e.name = name;
  e.run = fn;
  return e;
}

void passing_check() {}

void failing_check() {
  // The form of an exit-code failure, whose line breaks are the suite's own.
  throw harness::CheckFailure(std::string(kFailingMessage), report::FailureKind::assertion,
                              /*lines_own=*/true);
}

}  // namespace nerb::test
