#include "harness/harness.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "harness/exit_status.h"
#include "harness/interrupt_gate.h"
#include "harness/options.h"
#include "harness/repeat_run.h"
#include "harness/run_loop.h"
#include "harness/run_warnings.h"
#include "harness/selection.h"
#include "harness/shown_path.h"
#include "harness/test_runner_env.h"
#include "platform/host.h"
#include "platform/interrupt.h"
#include "platform/path_text.h"
#include "report/json_reporter.h"
#include "report/json_writer.h"
#include "report/junit_reporter.h"
#include "report/text_reporter.h"
#include "report/transcript_text.h"
#include "report/whole_file.h"

namespace nerb::harness {
namespace {

constexpr int kUsageError = 2;

// MiB as bytes, saturated where a size cannot hold them (a 32-bit build).
std::size_t output_bound_bytes(std::uint64_t mebibytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (mebibytes > std::numeric_limits<std::size_t>::max() / kMiB) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(mebibytes * kMiB);
}

// One discovery event a check, between a suite event before and after, as libtest writes
// them for --list --format json.
void write_json_list(const Selection& selection, std::ostream& out) {
  report::JsonWriter(out)
      .begin_object()
      .field("type", "suite")
      .field("event", "discovery")
      .end_object();
  out << '\n';
  for (const CheckEntry* entry : selection.checks) {
    report::JsonWriter json(out);
    json.begin_object().field("type", "test").field("event", "discovered");
    json.field("name", entry->name);
    if (!entry->group.empty()) json.field("group", entry->group);
    json.field("ignore", entry->ignored);
    json.field("ignore_message", entry->ignore_reason).field("source_path", entry->position.file);
    json.field("start_line", entry->position.line).field("start_col", entry->position.column);
    json.field("end_line", entry->position.line).field("end_col", entry->position.column);
    json.end_object();
    out << '\n';
  }
  const std::size_t count = selection.checks.size();
  report::JsonWriter json(out);
  json.begin_object().field("type", "suite").field("event", "completed").field("tests", count);
  json.field("benchmarks", 0).field("total", count).field("ignored", 0).end_object();
  out << '\n';
}

void write_list(const Selection& selection, ReportFormat format, std::ostream& out) {
  if (format == ReportFormat::json) {
    write_json_list(selection, out);
    return;
  }
  for (const CheckEntry* entry : selection.checks) out << entry->name << ": test\n";
  if (format != ReportFormat::terse) {
    const std::size_t count = selection.checks.size();
    out << '\n' << count << (count == 1 ? " check" : " checks") << '\n';
  }
}

std::unique_ptr<report::Reporter> format_reporter(ReportFormat format, std::ostream& out,
                                                  std::ostream& err, bool color,
                                                  const report::ReportSettings& settings) {
  switch (format) {
    case ReportFormat::terse:
      return std::make_unique<report::TerseReporter>(out, color, settings);
    case ReportFormat::json:
      return std::make_unique<report::JsonReporter>(out, err, settings);
    case ReportFormat::pretty:
      break;
  }
  return std::make_unique<report::PrettyReporter>(out, color, settings);
}

// "error: no check matches the filter(s) 'x', 'y'" for a selection of no check.
void explain_empty_selection(const Selection& selection, const Options& options,
                             std::ostream& err) {
  err << "error: no check selected";
  if (!selection.unmatched_filters.empty()) {
    err << ": no check matches ";
    for (std::size_t i = 0; i < selection.unmatched_filters.size(); ++i) {
      err << (i > 0 ? ", " : "") << report::shell_quoted(selection.unmatched_filters[i]);
    }
    if (options.exact) err << " exactly";
    if (!options.strict) err << " (the strict profile's checks need --strict)";
  } else if (!options.skips.empty()) {
    err << ": --skip left out every check the filters matched";
  }
  err << "; pass --allow-empty to allow an empty selection\n";
}

}  // namespace

std::string_view suite_version() {
  return NERB_SUITE_VERSION;
}

int run_harness(std::span<const CheckEntry> table, std::span<const std::string> args,
                std::filesystem::path fixed_tool_path, std::ostream& out, std::ostream& err,
                InterruptGate& gate, const TerminalInfo& terminal, std::string_view invoked_as,
                const std::vector<platform::EnvVar>& environment) {
  Options options;
  TestRunnerEnv runner;
  try {
    options = parse_options(args);
    runner = read_test_runner_env(environment);
  } catch (const UsageError& e) {
    err << "error: " << e.what() << '\n';
    return kUsageError;
  }
  if (options.help) {
    out << usage_text(platform::path_to_utf8(fixed_tool_path));
    return kAllPassed;
  }
  if (options.version) {
    out << kSuiteName << ' ' << suite_version() << '\n';
    return kAllPassed;
  }

  // A runner that shards asks for this first, whether the suite then runs anything or not.
  if (runner.shard_status_file) {
    if (const auto reason = touch_file(*runner.shard_status_file)) {
      err << "error: TEST_SHARD_STATUS_FILE: " << *reason << '\n';
      return kUsageError;
    }
  }
  Selection selection =
      select_checks(table, options.filters, options.skips, options.exact, options.strict);
  // The runner's filter narrows what the command line selects, before the runner's shards
  // are dealt out.
  if (runner.test_filter && !selection.checks.empty() &&
      !keep_matching(selection, *runner.test_filter, options.exact)) {
    if (!options.allow_empty) {
      err << "error: no check selected: the runner's filter TESTBRIDGE_TEST_ONLY="
          << report::shell_quoted(*runner.test_filter) << " matches none of the "
          << (options.filters.empty() && options.skips.empty() ? "checks" : "checks selected")
          << (options.exact ? " exactly" : "")
          << (options.strict ? "" : " (the strict profile's checks need --strict)")
          << "; pass --allow-empty to allow an empty selection\n";
      return kEmptySelectionStatus;
    }
  }
  // A part left empty by dealing out a selection that is not is no mistyped filter.
  const bool selected_any = !selection.checks.empty();
  if (const auto part = options.partition ? options.partition : runner.shard) {
    keep_partition(selection, *part);
  }
  if (options.list) {
    write_list(selection, options.format, out);
    return kAllPassed;
  }
  if (!selected_any && !options.allow_empty) {
    explain_empty_selection(selection, options, err);
    return kEmptySelectionStatus;
  }

  // Found before the run rather than after minutes of it.
  const bool junit_given = options.junit_path.has_value();
  if (!junit_given) options.junit_path = runner.xml_output_file;
  // A device or pipe is opened now and kept until the report is written (whole_file.h).
  std::unique_ptr<platform::FileOut> junit_kept;
  if (options.junit_path) {
    if (const auto reason = report::unwritable_file_reason(*options.junit_path, &junit_kept)) {
      err << "error: " << (junit_given ? "--junit" : "XML_OUTPUT_FILE") << ": " << *reason << '\n';
      return kUsageError;
    }
    // Replaced by the JUnit report, the file would lose the report written to it meanwhile.
    if (platform::is_stdout_file(*options.junit_path)) {
      err << "error: --junit: '" << platform::path_to_utf8(*options.junit_path)
          << "' is the file standard output goes to; the JUnit report would replace the report "
             "written there\n";
      return kUsageError;
    }
  }

  RunSettings settings;
  const bool tool_given = options.tool_path.has_value();
  settings.tool_path = options.tool_path.value_or(std::move(fixed_tool_path));
  settings.slow_note = options.slow_note;
  settings.keep_on_failure = options.keep_sandbox;
  settings.fail_fast = options.fail_fast;
  // Taken against the suite's working directory once, here: the checks hand the path on to
  // files and children, which must not read it against anything else. (A Windows path that
  // starts at the root of the current drive is left as it is.) Then its dot parts go, as
  // the reports show it: `tools/./x` and `junit/../tools/x` are run as `tools/x`.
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
  settings.tool_path = without_dot_parts(settings.tool_path);
  settings.max_parallel = options.test_threads.value_or(std::max(platform::cpu_count(), 2u));
  // A number the user gave is a bound they may rely on (a tool that shares state outside its
  // home); the machine's own number only sizes the run.
  settings.may_step_aside = !options.test_threads;
  settings.time_limit = options.timeout;
  settings.output_bound = output_bound_bytes(options.output_limit_mib);

  for (const std::string& warning : run_warnings(selection, options.exact, settings.tool_path)) {
    err << "warning: " << warning << '\n';
  }

  // The console is readied for colour only when the report will use it.
  const bool color = options.format != ReportFormat::json && use_color(options.color, terminal);
  if (color) platform::prepare_color_output();
  report::ReportSettings report_settings;
  // Named so that no report names a folder the runner removes with its sandbox.
  const ShownPath shown_tool = shown_path(settings.tool_path, runner.vanishing_folders);
  const ShownPath shown_suite = shown_path(
      platform::utf8_path(invoked_as.empty() ? kSuiteName : invoked_as), runner.vanishing_folders);
  report_settings.tool_path = shown_tool.text;
  report_settings.tool_source = tool_given ? "--tool" : "fixed at build time";
  report_settings.version = std::string(suite_version());
  report_settings.show_output = options.show_output;
  report_settings.fail_on_leftovers = options.fail_on_leftovers;
  // The suite as it was invoked, so that the command can be pasted where the run was made.
  report_settings.rerun_command = shell_form(shown_suite) + " --tool " + shell_form(shown_tool) +
                                  (options.strict ? " --strict" : "");
  // Inside a runner's sandbox, the runner reruns a check where the command line could not.
  if ((shown_tool.vanishes() || shown_suite.vanishes()) && runner.test_target) {
    report_settings.rerun_target = *runner.test_target;
  }
  if (!options.strict) {
    report_settings.strict_left_out = static_cast<std::size_t>(std::count_if(
        table.begin(), table.end(), [](const CheckEntry& entry) { return entry.opt_in; }));
  }
  report_settings.status_line = options.format == ReportFormat::pretty &&
                                terminal.stdout_is_terminal && !terminal.dumb_terminal;
  const auto main_reporter = format_reporter(options.format, out, err, color, report_settings);
  report::ReporterList reporters;
  reporters.add(*main_reporter);
  std::optional<report::JunitReporter> junit;
  if (options.junit_path) {
    junit.emplace(*options.junit_path, std::string(kSuiteName), report_settings,
                  std::move(junit_kept));
    reporters.add(*junit);
  }

  const report::RunTotals totals =
      options.repeat
          ? run_repeated(selection.checks, selection.filtered_out, settings, *options.repeat,
                         reporters, gate)
          : run_checks(selection.checks, selection.filtered_out, settings, reporters, gate);

  RunAftermath aftermath;
  aftermath.fail_on_leftovers = options.fail_on_leftovers;
  if (junit && junit->write_error()) {
    err << "error: JUnit report: " << *junit->write_error() << '\n';
    aftermath.reports_written = false;
  }
  // A report that could not be written is no success, whatever the checks did.
  out.flush();
  if (!out) {
    err << "error: could not write the report to standard output\n";
    aftermath.reports_written = false;
  }
  // Also one that came while the reports were written: they are whole, and the status says it.
  aftermath.interrupt = gate.first();
  return run_exit_status(totals, aftermath);
}

}  // namespace nerb::harness
