// The processes a check left running, named before they are ended (at the check's end, and
// what is found later at the run's end): pid, command line, program and the run of the tool
// each came from, as far as its descent tells (leftover_descent.h).
#pragma once

#include <string_view>
#include <vector>

#include "platform/process.h"
#include "report/reporter.h"
#include "report/transcript.h"

namespace nerb::harness {

// Ends everything `scope` still runs, and says what that was: how many processes, how many
// outlived the end, and each one the platform can name (`transcript`: the check's runs).
// A count of 0 when nothing ran.
report::Leftover end_and_name(platform::ProcessScope& scope, const report::Transcript& transcript,
                              std::string_view check);

// At a check's end: gives what it started a short while to end by itself, ends and names
// what still runs then (as end_and_name), and collects every child the check is done with,
// so that nothing of it holds a process slot while the checks after it run.
report::Leftover end_after_check(platform::ProcessScope& scope,
                                 const report::Transcript& transcript, std::string_view check);

// At the run's end, once everything is ended: removes again the folders `scope` removed,
// which something still running may have written into since, and adds to `left` each one
// that stays. `check` must outlive `left` (a name from the check table).
void remove_folders_again(platform::ProcessScope& scope, std::string_view check,
                          std::vector<report::LeftFolder>& left);

// Adds `later` (what the run's end found of the same check) to `left`.
void add_leftover(report::Leftover& left, report::Leftover later);

}  // namespace nerb::harness
