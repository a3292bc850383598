#include "harness/harness.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include "harness/json_reporter.h"
#include "harness/junit_reporter.h"
#include "harness/options.h"
#include "harness/pretty_reporter.h"
#include "harness/run_loop.h"
#include "harness/selection.h"
#include "harness/terse_reporter.h"
#include "harness/whole_file.h"
#include "platform/host.h"

namespace nerb::harness {
namespace {

constexpr int kAllPassed = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

void write_list(const Selection& selection, ReportFormat format, std::ostream& out) {
  for (const CheckEntry* entry : selection.checks) out << entry->name << ": test\n";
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
  return std::make_unique<PrettyReporter>(out, color);
}

}  // namespace

int run_harness(std::span<const CheckEntry> table, std::span<const std::string> args,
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
  // Taken against the suite's working directory once, here: the checks hand the path on to
  // files and children, which must not read it against anything else. (A Windows path that
  // starts at the root of the current drive is left as it is.)
  if (!settings.tool_path.has_root_directory()) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(settings.tool_path, error);
    if (error) {
      err << "error: --tool: cannot make " << settings.tool_path.string()
          << " absolute: " << error.message() << '\n';
      return kUsageError;
    }
    settings.tool_path = std::move(absolute);
  }
  settings.max_parallel = options.test_threads.value_or(std::max(platform::cpu_count(), 2u));
  settings.time_limit = options.timeout;

  // The console is readied for colour only when the report will use it.
  const bool color = options.format != ReportFormat::json && use_color(options.color, terminal);
  if (color) platform::prepare_color_output();
  const auto main_reporter = format_reporter(options.format, out, err, color);
  ReporterList reporters;
  reporters.add(*main_reporter);
  std::optional<JunitReporter> junit;
  if (options.junit_path) {
    junit.emplace(*options.junit_path, std::string(kSuiteName));
    reporters.add(*junit);
  }

  const RunTotals totals =
      run_checks(selection.checks, selection.filtered_out, settings, reporters);

  int status = totals.failed == 0 ? kAllPassed : kSomeFailed;
  if (junit && junit->write_error()) {
    err << "error: JUnit report: " << *junit->write_error() << '\n';
    status = kSomeFailed;
  }
  if (totals.interrupt) status = totals.interrupt->exit_status;
  return status;
}

}  // namespace nerb::harness
