#include "report/repeated_failures.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "report/transcript_text.h"

namespace nerb::report {
namespace {

// The run a failure happened at: the last one that was not a clean-up.
const ProgramRun* failing_run(const std::vector<ProgramRun>& runs) {
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    if (run->kind != RunKind::cleanup) return &*run;
  }
  return nullptr;
}

// All a transcript kept of a stream: its head, and where it was cut, its tail and its size.
std::string kept_text(const SharedBytes& bytes) {
  if (!bytes) return {};
  std::string text(bytes->view());
  if (bytes->passed_bound()) {
    text += '\0';
    text += bytes->tail();
    text += '\0';
    text += std::to_string(bytes->total());
  }
  return text;
}

}  // namespace

std::vector<std::string> repeated_failure_notes(const std::vector<CheckResult>& failures) {
  // Keyed by the arguments (the program is the same tool for every check; the environment
  // names each check's own sandbox), how the run ended and what it wrote.
  using Key = std::tuple<std::vector<std::string>, std::string, std::string, std::string>;
  std::map<Key, std::vector<std::string_view>> groups;
  std::map<Key, std::string> commands;
  std::vector<Key> order;
  // In the order of the check table, whatever order the checks finished in.
  std::vector<const CheckResult*> by_position;
  for (const CheckResult& failure : failures) by_position.push_back(&failure);
  std::stable_sort(
      by_position.begin(), by_position.end(),
      [](const CheckResult* a, const CheckResult* b) { return a->position < b->position; });
  for (const CheckResult* listed : by_position) {
    const CheckResult& failure = *listed;
    if (!failure.transcript) continue;
    const std::vector<ProgramRun> runs = failure.transcript->runs();
    const ProgramRun* run = failing_run(runs);
    if (run == nullptr || run->end != RunEnd::exited || (!run->out && !run->err)) continue;
    Key key{
        std::vector<std::string>(run->argv.begin() + (run->argv.empty() ? 0 : 1), run->argv.end()),
        run_end_text(*run), kept_text(run->out), kept_text(run->err)};
    auto& names = groups[key];
    if (names.empty()) {
      order.push_back(key);
      commands[key] = command_line(run->argv);
    }
    names.push_back(failure.name);
  }
  std::vector<std::string> notes;
  for (const Key& key : order) {
    const std::vector<std::string_view>& names = groups[key];
    if (names.size() < 2) continue;
    std::string note = std::to_string(names.size()) + " checks failed at the same run of `" +
                       commands[key] + "` (" + std::get<1>(key) + ", same output):";
    for (std::size_t i = 0; i < names.size(); ++i) {
      note += (i == 0 ? " " : ", ");
      note += names[i];
    }
    notes.push_back(std::move(note));
  }
  return notes;
}

}  // namespace nerb::report
