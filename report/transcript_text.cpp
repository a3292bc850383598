/*
 * Turns recorded runs and notes into indented text for a person to read. write_transcript_text
 * walks the runs in order and writes for each the command line, environment, input, end and
 * streams, using the helpers above it. Program output goes through write_visible, and long data
 * through excerpt_of, which may leave out the middle. Command lines go through shell_quoted, which
 * turns the same visible form into quoting a shell can read back. Nothing here keeps state between
 * calls.
 */
#include "report/transcript_text.h"

#include <sstream>

#include "platform/stopped_time.h"
#include "platform/utf8_lossy.h"
#include "report/duration_text.h"
#include "report/stream_excerpt.h"

namespace nerb::report {
namespace {

// Calls `line` for each piece of `text` up to and including a line feed, and the rest.
template <typename Line>
void for_each_line(std::string_view text, Line&& line) {
  // Each piece keeps its line feed, and a last piece without one is passed too: "ab\ncd" gives
  // "ab\n" and then "cd". Empty text gives no call. A piece is at least one byte long, so the loop
  // ends.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    line(text.substr(0, length));
    text.remove_prefix(length);
  }
}

std::string bytes_word(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The heading grows as the cases are ruled out: not captured, empty, already shown in the failure
// message, whole, or cut in the middle. Each case finishes the line that the label began, so a new
// case must write its own line end.
void write_stream(std::ostream& out, std::string_view label, const SharedBytes& bytes, bool partial,
                  bool by_suite, const std::string& indent, std::size_t cut_above,
                  std::string_view failure_message) {
  out << indent << label;
  if (!bytes) {
    out << ": not read by the check\n";
    return;
  }
  if (by_suite) out << " (not read by the check; drained by the suite)";
  if (partial) out << " (read so far)";
  if (bytes->total() == 0) {
    out << ": empty\n";
    return;
  }
  // The repeat is left out only if the message ends with the entire stream. A stream past its
  // bound is not held whole, so a match would not show that the message has everything; a short
  // one is simply written again, since pointing upwards would save little.
  if (const std::string_view text = bytes->view(); !bytes->passed_bound() &&
                                                   text.size() >= kLongStreamBytes &&
                                                   failure_message.ends_with(text)) {
    out << " (" << bytes_word(text.size()) << "): the end of the failure message above\n";
    return;
  }
  const std::string line_lead = indent + "  | ";
  // Each piece gets the lead and a line end of its own, so program output stays apart from the
  // report's own lines. After a cut, the tail starts on a fresh line even if the cut fell inside
  // one.
  const auto write_lines = [&](std::string_view piece) {
    for_each_line(piece, [&](std::string_view line) {
      out << line_lead;
      write_visible(out, line);
      out << '\n';
    });
  };
  const StreamExcerpt excerpt = excerpt_of(*bytes, cut_above);
  out << " (" << bytes_word(excerpt.total);
  if (bytes->passed_bound()) out << ", more than the suite keeps";
  if (excerpt.whole()) {
    out << "):\n";
    write_lines(excerpt.head);
    return;
  }
  out << ", " << bytes_word(excerpt.left_out) << " left out in the middle):\n";
  write_lines(excerpt.head);
  out << indent << "  [... " << bytes_word(excerpt.left_out) << " left out ...]\n";
  write_lines(excerpt.tail);
}

void write_input(std::ostream& out, const ProgramRun& run, const std::string& indent,
                 std::size_t cut_above) {
  out << indent << "stdin: ";
  if (!run.input) {
    // Without an input, a background run is said to use the suite's own, while both other kinds
    // count as empty.
    out << (run.kind == RunKind::background ? "the suite's own (not redirected)\n" : "empty\n");
    return;
  }
  const std::string_view input = *run.input;
  if (input.empty()) {
    out << "empty\n";
    return;
  }
  const StreamExcerpt excerpt = excerpt_of(input, cut_above);
  if (!excerpt.whole()) {
    out << bytes_word(input.size()) << ", " << bytes_word(excerpt.left_out)
        << " left out in the middle: \"";
    write_visible(out, excerpt.head);
    out << "\" ... \"";
    write_visible(out, excerpt.tail);
    out << "\"\n";
    return;
  }
  out << bytes_word(input.size()) << ": \"";
  write_visible(out, input);
  out << "\"\n";
}

// Compares plain ASCII ranges, so the answer does not depend on the locale, and bytes outside
// ASCII lead to quoting.
bool safe_in_shell(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

}  // namespace

// Has three outcomes: the argument unchanged, the raw argument in '...', or its visible form in
// $'...'. The last is chosen only when the visible form changed more than backslashes, because
// plain single quotes are easier to read but cannot show escapes.
std::string shell_quoted(std::string_view arg) {
  // Without the quotes an empty argument would vanish from the command line.
  if (arg.empty()) return "''";
  bool safe = true;
  std::string doubled;  // `arg` with each backslash doubled, as the visible form writes it
  for (char c : arg) {
    if (!safe_in_shell(c)) safe = false;
    doubled += c;
    if (c == '\\') doubled += c;
  }
  if (safe) return std::string(arg);
  const std::string shown = visible(arg);
  // The visible form doubles backslashes, so comparing it with `arg` itself would take each
  // backslash for an escape. For a\b c both strings are a\\b c, and the result is the plain 'a\b
  // c'.
  const bool needs_escapes = shown != doubled;
  std::string quoted = needs_escapes ? "$'" : "'";
  const std::string_view text = needs_escapes ? std::string_view(shown) : arg;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      // Nothing can be escaped inside '...', so the quote is closed, an escaped one is added and a
      // new quote is opened: it's becomes 'it'\''s'. Within $'...' a backslash is enough.
      quoted += needs_escapes ? "\\'" : "'\\''";
    } else if (needs_escapes && c == '\\' && text.compare(i, 3, "\\u{") == 0) {
      // The visible form's "\u{202e}" is "\u202e" to a shell ("\U0001f600" past four digits).
      const std::size_t close = text.find('}', i);
      const std::string_view digits = text.substr(i + 3, close - i - 3);
      quoted += digits.size() <= 4 ? "\\u" : "\\U";
      quoted.append(digits.size() <= 4 ? 4 - digits.size() : 8 - digits.size(), '0');
      quoted += digits;
      // Stops on the closing brace, which the loop's own step then passes.
      i = close;
    } else {
      quoted += c;
      // A backslash of the visible form starts an escape: the character after it is its own.
      if (needs_escapes && c == '\\' && i + 1 < text.size()) quoted += text[++i];
    }
  }
  return quoted + "'";
}

std::string command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    // An empty `line` means no argument has been written yet, as shell_quoted returns at least ''
    // for any argument.
    if (!line.empty()) line += ' ';
    line += shell_quoted(arg);
  }
  return line;
}

std::string run_timeline_text(const ProgramRun& run, std::chrono::steady_clock::time_point origin) {
  std::string text =
      "started at +" + fixed_seconds(platform::running_between(origin, run.started), 2) + "s";
  if (run.ended_at) {
    text +=
        ", ended at +" + fixed_seconds(platform::running_between(origin, *run.ended_at), 2) + "s";
  }
  return text + " into the check";
}

std::string run_end_text(const ProgramRun& run) {
  std::string text;
  switch (run.end) {
    case RunEnd::in_flight:
      text = "still running";
      break;
    case RunEnd::exited:
      text = run.status.describe();
      // The exit status stays in the text, since a run the check stopped still ended with one.
      if (run.stopped_by_check) text = "stopped by the check, " + text;
      break;
    case RunEnd::launch_error:
      // A run with output was started and then stopped while its output was being read.
      text = (run.out || run.err ? "stopped: " : "launch error: ") + run.error;
      break;
    case RunEnd::still_running:
      text = "still running when the check ended";
      break;
    case RunEnd::stopped:
      text = "stopped by the suite " + run.stopped_how + ": " + run.error;
      break;
  }
  // A stopped run already says what stopped it.
  if (run.ended_by_harness && run.end != RunEnd::stopped) {
    text += " (ended by the harness when the check was cut short)";
  }
  return text;
}

void write_transcript_text(std::ostream& out, const std::vector<ProgramRun>& runs,
                           const std::vector<std::string>& notes, const TranscriptLayout& layout) {
  const std::string& indent = layout.indent;
  const std::string inner = indent + "    ";
  if (runs.empty()) out << indent << "(no program was run)\n";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ProgramRun& run = runs[i];
    out << indent << '[' << (i + 1) << "] ";
    if (run.kind == RunKind::cleanup) out << "(clean-up) ";
    if (run.kind == RunKind::background) out << "(background) ";
    out << "$ " << command_line(run.argv) << '\n';
    if (!run.set_vars.empty() || !run.removed_vars.empty()) {
      out << inner << "environment:";
      for (const platform::EnvVar& var : run.set_vars) {
        // Name and value are quoted as one word, so a value with a space still reads as a single
        // setting.
        out << ' ' << shell_quoted(var.name + "=" + var.value);
      }
      if (!run.removed_vars.empty()) {
        out << (run.set_vars.empty() ? " removed:" : "; removed:");
        for (const std::string& name : run.removed_vars) out << ' ' << shell_quoted(name);
      }
      out << '\n';
    }
    write_input(out, run, inner, layout.cut_above);
    out << inner << run_end_text(run);
    // A run in flight has no duration recorded yet, and the default of zero would read as a real
    // time.
    if (run.end != RunEnd::in_flight) out << " after " << fixed_seconds(run.duration, 2) << 's';
    out << '\n';
    if (layout.origin) out << inner << run_timeline_text(run, *layout.origin) << '\n';
    // With neither stream captured, a failed launch or a run in flight has nothing to show. Other
    // ends go on, so that a null stream is reported as not read by the check.
    if (run.end == RunEnd::launch_error && !run.out && !run.err) continue;
    if (run.end == RunEnd::in_flight && !run.out && !run.err) continue;
    // still_running and partial_output store only stdout, so for those runs the partial mark says
    // nothing about stderr. Only where the run was stopped may it apply to both streams.
    const bool stopped = run.end == RunEnd::stopped || run.end == RunEnd::launch_error;
    write_stream(out, "stdout", run.out, run.output_partial, run.out_read_by_suite, inner,
                 layout.cut_above, layout.failure_message);
    write_stream(out, "stderr", run.err, stopped && run.output_partial, run.err_read_by_suite,
                 inner, layout.cut_above, layout.failure_message);
  }
  for (const std::string& note : notes) out << indent << "note: " << note << '\n';
}

}  // namespace nerb::report
