/*
 * Words the facts of a run as the sentences the report writers share, and passes run events on to
 * those writers. The summary functions read RunTotals and return text without changing anything.
 * cleanup_notes builds its lines through left_process_line, which uses came_from and run_label to
 * say where a process came from. ReporterList repeats each event to its reporters one after
 * another, in the caller's thread. Telling stands in front of one reporter and gives it a failed
 * check with its message reworded or shortened.
 */
#include "report/reporter.h"

#include <algorithm>

#include "report/stream_excerpt.h"
#include "report/tool_text.h"
#include "report/transcript_text.h"

namespace nerb::report {

std::string interrupt_summary(const RunTotals& totals) {
  // Without an interrupt the text says "?" rather than reading an empty optional.
  std::string text = "by " + (totals.interrupt ? totals.interrupt->name : "?");
  if (totals.cut_short.empty()) {
    text += ": no check was running";
  } else {
    text += ": cut short ";
    for (std::size_t i = 0; i < totals.cut_short.size(); ++i) {
      if (i > 0) text += ", ";
      text += totals.cut_short[i];
    }
  }
  if (totals.not_started > 0) {
    text += "; " + std::to_string(totals.not_started) +
            (totals.not_started == 1 ? " check" : " checks") + " not started";
  }
  return text;
}

bool leftovers_fail_run(const RunTotals& totals, bool fail_on_leftovers) {
  // Folders left behind do not count, while processes the harness did manage to end still do: an
  // entry in leftovers is enough.
  return fail_on_leftovers && !totals.leftovers.empty();
}

bool run_passed(const RunTotals& totals, bool fail_on_leftovers) {
  // The number of passed checks plays no part, so a run in which no check ran at all still passes.
  return totals.failed == 0 && !totals.interrupt && !totals.shortage &&
         !leftovers_fail_run(totals, fail_on_leftovers);
}

std::string fail_fast_summary(const RunTotals& totals) {
  std::string text = "stopped after ";
  text += totals.fail_fast_after.value_or("?");
  text += " failed (--fail-fast): ";
  text += std::to_string(totals.not_run.size());
  text += totals.not_run.size() == 1 ? " check not run" : " checks not run";
  // The colon comes with the first name, so an empty list ends the text cleanly at "0 checks not
  // run".
  for (std::size_t i = 0; i < totals.not_run.size(); ++i) {
    text += i == 0 ? ": " : ", ";
    text += totals.not_run[i].name;
  }
  return text;
}

std::string_view resource_name(platform::Resource resource) {
  switch (resource) {
    case platform::Resource::processes:
      return "threads or processes";
    case platform::Resource::descriptors:
      return "file descriptors";
    // Leaves the switch for the return below, so a value outside the enumerators also gets a text.
    // With no default label, a compiler can warn about an enumerator added later and not handled
    // here.
    case platform::Resource::memory:
      break;
  }
  return "memory";
}

std::string shortage_summary(const RunTotals& totals) {
  if (!totals.shortage) return {};
  const RunShortage& shortage = *totals.shortage;
  std::string text = "the suite could not get ";
  text += resource_name(shortage.resource);
  text += " for check " + shortage.check + " even with no other check running (" +
          visible(shortage.detail) +
          "): a limit of the machine or of the user running the suite, not a fault of the tool";
  // The same count that interrupt_summary words as "not started" reads "not run" here.
  if (totals.not_started > 0) {
    text += "; " + std::to_string(totals.not_started) +
            (totals.not_started == 1 ? " check" : " checks") + " not run";
  }
  return text;
}

std::string strict_profile_note(std::size_t left_out) {
  return "strict profile not run: " + std::to_string(left_out) +
         (left_out == 1 ? " more check" : " more checks") + " with --strict";
}

std::string_view left_from_name(LeftFrom from) {
  switch (from) {
    case LeftFrom::the_run:
      return "the_run";
    case LeftFrom::descent:
      return "descent";
    case LeftFrom::process_group:
      return "process_group";
    case LeftFrom::not_told:
      break;
  }
  return "not_told";
}

// Arguments are joined by single spaces without quoting, so the label is for reading and cannot be
// split back: {"send", "a b"} and {"send", "a", "b"} look alike.
std::string run_label(const RunRef& run) {
  std::string text = "[";
  text += std::to_string(run.number);
  text += ']';
  for (const std::string& arg : run.args) {
    text += ' ';
    text += arg;
  }
  return text;
}

namespace {

// ", in the process group of [1] setup testid": where the process came from, as it was told.
std::string came_from(const LeftProcess& process) {
  // Has to come before front() below, which is undefined on an empty vector. It also overrides
  // process.from, whatever that says.
  if (process.runs.empty()) return ", from a run that could not be told";
  const std::string first = run_label(process.runs.front());
  // The first three cases name the front run alone; further entries in runs matter just when the
  // origin was not told.
  switch (process.from) {
    case LeftFrom::the_run:
      return ", the process of " + first;
    case LeftFrom::descent:
      return ", started by " + first + " (its parents lead there)";
    case LeftFrom::process_group:
      return ", in the process group of " + first;
    case LeftFrom::not_told:
      break;
  }
  std::string text = ", in no run's process group and below no run's process; ";
  if (process.runs.size() == 1) {
    return text + "of its check's runs only " + first + " had started before it";
  }
  text += "it came from one of ";
  // Joins the candidates as a sentence would: two give "A or B", three give "A, B or C", because "
  // or " goes before the last one and a comma before those between.
  for (std::size_t i = 0; i < process.runs.size(); ++i) {
    if (i > 0) text += i + 1 == process.runs.size() ? " or " : ", ";
    text += run_label(process.runs[i]);
  }
  return text + ", the runs of its check that had started before it";
}

}  // namespace

std::string left_process_line(const LeftProcess& process) {
  // The command line and the program are the process's own to set: shown as data, bounded.
  std::string line = "  pid " + std::to_string(process.pid) + ": " +
                     (process.command_line.empty() ? "(command line unknown)"
                                                   : visible_bounded(process.command_line));
  // The executable is named just when it differs from what the command line claims, so an ordinary
  // process is not named twice.
  if (process.executable_differs)
    line += " (executable " + visible_bounded(process.executable) + ")";
  // came_from brings its own leading comma and space, so nothing is put between the parts here.
  line += came_from(process);
  return line + (process.ended ? "; ended" : "; still running");
}

std::vector<std::string> cleanup_notes(const RunTotals& totals) {
  std::vector<std::string> notes;
  // The counts in a note come from count and not_ended, not from the size of processes, which can
  // be empty where the platform cannot list them.
  for (const Leftover& leftover : totals.leftovers) {
    const std::string by = leftover.check.empty() ? std::string("a check that could not be told")
                                                  : std::string(leftover.check);
    if (leftover.not_ended == 0) {
      notes.push_back("ended " + std::to_string(leftover.count) + " process(es) left running by " +
                      by);
    } else {
      // Only what is true: some of them outlived every attempt to end them.
      notes.push_back("found " + std::to_string(leftover.count) + " process(es) left running by " +
                      by + "; " + std::to_string(leftover.not_ended) +
                      " of them could not be ended and still run");
    }
    // The cap applies to each leftover separately, not to the notes as a whole.
    const std::size_t listed = std::min(leftover.processes.size(), kListedLeftProcesses);
    for (std::size_t i = 0; i < listed; ++i) {
      notes.push_back(left_process_line(leftover.processes[i]));
    }
    // Adds the processes kept but over the cap to those that were never kept. With 20 in processes
    // and not_listed 5, 16 are listed and 20 - 16 + 5 gives "9 more". The subtraction cannot wrap,
    // since listed is at most the size.
    if (const std::size_t more = leftover.processes.size() - listed + leftover.not_listed;
        more > 0) {
      notes.push_back("  ... and " + std::to_string(more) + " more not listed");
    }
  }
  for (const LeftFolder& folder : totals.left_folders) {
    notes.push_back("could not remove folder " + visible_path(folder.path) + " left by " +
                    std::string(folder.check));
  }
  return notes;
}

// The list holds plain pointers and owns no reporter, so each one must outlive the last event
// sent. With no reporters added, an event does nothing.
void ReporterList::run_started(std::size_t check_count, std::size_t filtered_out) {
  for (Reporter* r : reporters_) r->run_started(check_count, filtered_out);
}

void ReporterList::check_started(std::string_view name) {
  for (Reporter* r : reporters_) r->check_started(name);
}

void ReporterList::check_finished(const CheckResult& result) {
  for (Reporter* r : reporters_) r->check_finished(result);
}

void ReporterList::check_slow(const SlowNote& note) {
  for (Reporter* r : reporters_) r->check_slow(note);
}

void ReporterList::repetition_finished(const RepetitionTotals& totals) {
  for (Reporter* r : reporters_) r->repetition_finished(totals);
}

// Rewrites the message on a copy, as the caller's result is const and stays as it was. A passed
// check is handed on untouched.
void Telling::check_finished(const CheckResult& result) {
  if (result.outcome == Outcome::passed) {
    next_.check_finished(result);
    return;
  }
  CheckResult told = result;
  // The time limit is looked at first, so its message replaces one the check may have given
  // itself. An interrupted check gets the fixed word just when it has no message; otherwise its
  // own message goes on to the length test, which leaves a text of exactly kShownOfAMessage bytes
  // whole.
  if (result.time_limit) {
    told.message = time_limit_message(*result.time_limit);
    told.message_lines_own = true;
  } else if (result.message.empty() && result.failure_kind == FailureKind::interrupted) {
    told.message = "interrupted";
    // The word is the suite's own and holds nothing from the tool, which is what this flag
    // promises the text reports. A shortened message keeps the flag it came with.
    told.message_lines_own = true;
  } else if (result.message.view().size() > kShownOfAMessage) {
    // A message may quote what the tool wrote, which has no bound of its own.
    told.message = shortened(result.message, kShownOfAMessage);
  }
  // The copy ends with this call, so a reporter that keeps the result has to copy it rather than
  // hold the reference.
  next_.check_finished(told);
}

void ReporterList::run_finished(const RunTotals& totals) {
  for (Reporter* r : reporters_) r->run_finished(totals);
}

}  // namespace nerb::report
