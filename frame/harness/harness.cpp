/*
 * Takes a command line to an exit status: the arguments become options, the options a selection of
 * checks, and the selection either a printed list or a run. Help, a list and usage errors return
 * before a check starts. During a run, events go through one list to the chosen format's reporter
 * and, when asked for, to a JUnit one as well.
 */
#include "frame/harness/harness.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "frame/harness/json_reporter.h"
#include "frame/harness/junit_reporter.h"
#include "frame/harness/options.h"
#include "frame/harness/pretty_reporter.h"
#include "frame/harness/run_loop.h"
#include "frame/harness/selection.h"
#include "frame/harness/terse_reporter.h"
#include "frame/harness/whole_file.h"
#include "frame/platform/interrupt.h"
#include "frame/platform/process.h"

namespace nerb::harness {
namespace {

constexpr int kAllPassed = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

// Names come one per line; the count after them is left out in the terse format, so there an empty
// selection prints nothing.
void write_list(const Selection& selection, ReportFormat format, std::ostream& out) {
  for (const frame::CheckEntry* entry : selection.checks) out << entry->name << ": test\n";
  if (format != ReportFormat::terse) {
    const std::size_t count = selection.checks.size();
    out << '\n' << count << (count == 1 ? " check" : " checks") << '\n';
  }
}

std::unique_ptr<Reporter> format_reporter(ReportFormat format, std::ostream& out, std::ostream& err,
                                          bool color) {
  switch (format) {
    case ReportFormat::terse:
      return std::make_unique<TerseReporter>(out, color);
    case ReportFormat::json:
      return std::make_unique<JsonReporter>(out, err);
    case ReportFormat::pretty:
      break;
  }
  // Outside the switch so that a value matching no case still gets a reporter.
  return std::make_unique<PrettyReporter>(out, color);
}

}  // namespace

int run_harness(std::span<const frame::CheckEntry> table, std::span<const std::string> args,
                std::filesystem::path fixed_tool_path, std::ostream& out, std::ostream& err,
                const TerminalInfo& terminal) {
  Options options;
  try {
    options = parse_options(args);
  } catch (const UsageError& e) {
    err << "error: " << e.what() << '\n';
    return kUsageError;
  }
  if (options.help) {
    out << usage_text();
    return kAllPassed;
  }

  const Selection selection =
      select_checks(table, options.filters, options.skips, options.exact, options.strict);
  if (options.list) {
    write_list(selection, options.format, out);
    return kAllPassed;
  }

  // Found before the run rather than after minutes of it.
  if (options.junit_path) {
    if (const auto reason = unwritable_file_reason(*options.junit_path)) {
      err << "error: --junit: " << *reason << '\n';
      return kUsageError;
    }
  }

  RunSettings settings;
  settings.tool_path = options.tool_path.value_or(std::move(fixed_tool_path));
  // Without a thread option, one processor still gives two checks at a time, and eight give eight.
  settings.max_parallel = options.test_threads.value_or(std::max(platform::cpu_count(), 2u));
  settings.time_limit = options.timeout;

  const auto main_reporter =
      format_reporter(options.format, out, err, use_color(options.color, terminal));
  ReporterList reporters;
  reporters.add(*main_reporter);
  // Declared out here because the list keeps pointers: the reporter must live until the run is
  // over and its write error has been read.
  std::optional<JunitReporter> junit;
  if (options.junit_path) {
    junit.emplace(*options.junit_path, std::string(kSuiteName));
    reporters.add(*junit);
  }

  const RunTotals totals =
      run_checks(selection.checks, selection.filtered_out, settings, reporters);

  // Later tests override earlier ones: with two failed checks and an interrupt, the status is the
  // interrupt's. A run of no checks counts as passed.
  int status = totals.failed == 0 ? kAllPassed : kSomeFailed;
  if (junit && junit->write_error()) {
    err << "error: JUnit report: " << *junit->write_error() << '\n';
    status = kSomeFailed;
  }
  if (totals.interrupt) status = platform::interrupt_exit_status(*totals.interrupt);
  return status;
}

}  // namespace nerb::harness
