/*
 * Gathers what a test runner passes through environment variables into one TestRunnerEnv, and
 * creates a file such as the shard status file on request. Each lookup goes through value_of. Only
 * the shard pair is validated, and it is read first, so a bad one throws before anything else is
 * looked at.
 */
#include "harness/test_runner_env.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>

#include "harness/options.h"
#include "platform/path_text.h"

namespace nerb::harness {
namespace {

// An empty entry is passed over and the search goes on, so a later entry of the same name can
// still supply the value.
std::optional<std::string> value_of(const std::vector<platform::EnvVar>& environment,
                                    std::string_view name) {
  for (const platform::EnvVar& var : environment) {
    if (var.name == name && !var.value.empty()) return var.value;
  }
  return std::nullopt;
}

// A whole decimal number without sign or spaces that fits an unsigned.
std::optional<unsigned> whole_number(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops without an error at the first non-digit, so "4x" yields 4 with ptr at the x;
  // only the comparison with end refuses it.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<Partition> read_shard(const std::vector<platform::EnvVar>& environment) {
  const auto total_text = value_of(environment, "TEST_TOTAL_SHARDS");
  const auto index_text = value_of(environment, "TEST_SHARD_INDEX");
  if (!total_text && !index_text) return std::nullopt;
  if (!total_text) throw UsageError("TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not");
  if (!index_text) throw UsageError("TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not");
  const auto total = whole_number(*total_text);
  // Refusing 0 here keeps the subtraction in the index message below from wrapping, and the step
  // in keep_partition from being 0.
  if (!total || *total == 0) {
    throw UsageError("TEST_TOTAL_SHARDS needs a positive number, got '" + *total_text + "'");
  }
  const auto index = whole_number(*index_text);
  // With a total of 4, indexes 0 to 3 pass and 4 is refused.
  if (!index || *index >= *total) {
    throw UsageError("TEST_SHARD_INDEX needs a number from 0 to " + std::to_string(*total - 1) +
                     " (TEST_TOTAL_SHARDS is " + *total_text + "), got '" + *index_text + "'");
  }
  return Partition{*index, *total};
}

}  // namespace

TestRunnerEnv read_test_runner_env(const std::vector<platform::EnvVar>& environment) {
  TestRunnerEnv runner;
  runner.shard = read_shard(environment);
  if (const auto status = value_of(environment, "TEST_SHARD_STATUS_FILE")) {
    runner.shard_status_file = platform::utf8_path(*status);
  }
  if (const auto xml = value_of(environment, "XML_OUTPUT_FILE")) {
    runner.xml_output_file = platform::utf8_path(*xml);
  }
  runner.test_filter = value_of(environment, "TESTBRIDGE_TEST_ONLY");
  runner.test_target = value_of(environment, "TEST_TARGET");
  // The order matters when folders nest: shown_path names a path from the first folder in its list
  // that holds it.
  for (const char* variable : {"TEST_TMPDIR", "TEST_SRCDIR", "RUNFILES_DIR"}) {
    if (const auto folder = value_of(environment, variable)) {
      runner.vanishing_folders.push_back(RunnerFolder{variable, platform::utf8_path(*folder)});
    }
  }
  return runner;
}

std::optional<std::string> touch_file(const std::filesystem::path& path) {
  // Appending creates a missing file and changes nothing in one that exists.
  errno = 0;
  std::ofstream file(path, std::ios::app | std::ios::binary);
  if (file) return std::nullopt;
  // Saved before building the message can change errno. It was cleared before the open, so 0 means
  // no cause is known and the message ends after the path.
  const int error = errno;
  return "cannot create " + platform::path_to_utf8(path) +
         (error != 0 ? ": " + std::generic_category().message(error) : std::string());
}

}  // namespace nerb::harness
