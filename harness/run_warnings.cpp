#include "harness/run_warnings.h"

#include <system_error>

#include "platform/path_text.h"
#include "report/transcript_text.h"

namespace nerb::harness {
namespace {

// Why the tool at `path` cannot be started, where that is plain from the file alone.
std::string tool_problem(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return "does not exist";
  if (std::filesystem::is_directory(status)) return "is a folder";
#ifndef _WIN32
  // Windows has no execute bit to go by.
  using std::filesystem::perms;
  const perms any_exec = perms::owner_exec | perms::group_exec | perms::others_exec;
  if ((status.permissions() & any_exec) == perms::none) return "is not executable";
#endif
  return {};
}

}  // namespace

std::vector<std::string> run_warnings(const Selection& selection, bool exact,
                                      const std::filesystem::path& tool_path) {
  std::vector<std::string> warnings;
  // An empty selection is explained (or allowed) on its own.
  if (selection.checks.empty()) return warnings;
  for (const std::string& filter : selection.unmatched_filters) {
    warnings.push_back("no check matches the filter " + report::shell_quoted(filter) +
                       (exact ? " exactly" : ""));
  }
  const std::string problem = tool_problem(tool_path);
  if (!problem.empty()) {
    warnings.push_back("the tool " + report::shell_quoted(platform::path_to_utf8(tool_path)) + " " +
                       problem + ": every check will fail to start it");
  }
  return warnings;
}

}  // namespace nerb::harness
